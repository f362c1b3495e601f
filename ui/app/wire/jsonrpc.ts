// Which JSON-RPC message answers a request: a response (no `method`) that
// carries the request's id, or an error the server could not tie to any id.
// Notifications and the server's own requests answer nothing.

export type RpcId = number | string;

type Message = { [key: string]: unknown };

function isMessage(value: unknown): value is Message {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function isResponseTo(value: unknown, id: RpcId): value is Message {
  if (!isMessage(value) || 'method' in value) return false;
  return value['id'] === id || (value['id'] === null && 'error' in value);
}

/** The messages in one parsed JSON value: a message, or a batch of them. */
export function messagesIn(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [value];
}

/** The response to `id` in an event's data, or undefined. */
export function responseInData(data: string, id: RpcId): Message | undefined {
  if (data.trim() === '') return undefined;
  let value: unknown;
  try {
    value = JSON.parse(data);
  } catch {
    return undefined;
  }
  return messagesIn(value).find((m): m is Message => isResponseTo(m, id));
}
