// Test support: the two ways a client's HTTP leaves the page. The browser
// bridge uses fetch itself; the desktop bridge invokes `http_request` on a
// fake host that relays it (with the host's default Content-Type) by fetch,
// answering status, body and headers, and ending an event stream at the
// JSON-RPC response it was asked to wait for.
import { createBridge, readAnswer, type HttpRequest } from '../bridge';
import type { HttpResult } from '../types';
import type { HttpSend } from './shared';

export interface Transport {
  name: string;
  send: HttpSend;
  /** The argument objects of every `http_request` the desktop host received. */
  invoked: Record<string, unknown>[];
}

interface RelayArgs {
  method: string;
  url: string;
  body: string | null;
  headers: Record<string, string>;
  untilJsonRpcId?: number | string;
}

async function relay(args: RelayArgs): Promise<HttpResult> {
  const init: RequestInit = { method: args.method, headers: { 'Content-Type': 'application/json', ...args.headers } };
  if (args.body !== null) init.body = args.body;
  return readAnswer(await fetch(args.url, init), args.untilJsonRpcId);
}

export function desktopTransport(): Transport {
  const invoked: Record<string, unknown>[] = [];
  const host = {
    core: {
      invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
        if (command !== 'http_request' || args === undefined) return Promise.reject(`unexpected command ${command}`);
        invoked.push(args);
        return relay(args as unknown as RelayArgs);
      },
    },
  };
  const bridge = createBridge(host);
  return { name: 'desktop bridge', send: (req: HttpRequest) => bridge.httpRequest(req), invoked };
}

export function browserTransport(): Transport {
  const bridge = createBridge(undefined);
  return { name: 'browser fetch', send: (req: HttpRequest) => bridge.httpRequest(req), invoked: [] };
}

export const TRANSPORTS: readonly (() => Transport)[] = [browserTransport, desktopTransport];
