// Figures for the real-window benchmarks: median and half the interquartile
// range as a share of the median, as the other benches print them.
export function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

export function spread(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * (s.length - 1)))];
  const mid = median(s);
  return mid === 0 ? 0 : (q(0.75) - q(0.25)) / 2 / mid;
}

export function describe(xs, unit = 'ms') {
  return `${median(xs).toFixed(1)} ${unit} ±${(spread(xs) * 100).toFixed(0)}%`;
}
