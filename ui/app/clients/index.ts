// The two network clients of the workspace.
export * from './mcp';
export * from './rag';
export { type HttpSend } from './shared';
