// Types of the peers' shared plumbing.
export interface PeerRequest {
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
  body: string;
}

/** A raw HTTP answer; `json` is serialised into the body. */
export interface RawAnswerSpec {
  status?: number;
  body?: string;
  json?: unknown;
  contentType?: string;
  headers?: Record<string, string>;
  /** Keep the response open after the body, sending keep-alive comments. */
  keepOpen?: boolean;
}

export interface PeerAnswer {
  status: number;
  body: string;
  contentType?: string;
  headers?: Record<string, string>;
  keepOpen?: boolean;
}

export interface Peer {
  url: string;
  port: number;
  requests: PeerRequest[];
  close(): Promise<void>;
}

export function serve(handle: (request: PeerRequest) => PeerAnswer | Promise<PeerAnswer>, port?: number): Promise<Peer>;
export function rawAnswer(spec: RawAnswerSpec): PeerAnswer;
