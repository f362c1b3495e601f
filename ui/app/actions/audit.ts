// The project's development server: connecting to its read-only tools,
// taking the audit snapshot into the review, and searching its code index.
// Only the current connection's answers count: one made for another URL,
// replaced by a newer Connect, or left behind by an edit of the URL field is
// stale, and what it still brings back is dropped.
import { batch } from '../../runtime/signals';
import { failureReason, McpClient, type McpConnection } from '../clients/mcp';
import { withoutTrailingSlashes } from '../clients/shared';
import type { AuditSnapshot } from '../types';
import type { Workspace } from './workspace';

export const AUDIT_REFUSAL = "Connect to the project's /__dev/mcp first.";
export const AUDIT_CAPTURED = 'Audit snapshot captured into the review bundle.';

export interface AuditActions {
  connectMcp(): Promise<McpConnection | null>;
  runAudit(): Promise<AuditSnapshot | null>;
  mcpSearch(query: string): Promise<unknown>;
}

type AuditPart = Exclude<keyof AuditSnapshot, 'serverInfo'>;

const AUDIT_CALLS: readonly [AuditPart, string, (client: McpClient) => Promise<unknown>][] = [
  ['overview', 'project_overview', (c) => c.overview()],
  ['routes', 'route_list', (c) => c.routes()],
  ['orm', 'orm_describe', (c) => c.orm()],
  ['migrations', 'migration_status', (c) => c.migrations()],
];

export function createAuditActions(ws: Workspace): AuditActions {
  const { bridge, review, mcpUrl, mcpStatus, busy, statusMsg } = ws;
  let auditClient: McpClient | null = null;

  const isCurrent = (client: McpClient) => auditClient === client;

  function drop(client: McpClient | null): void {
    if (client !== null) void client.close();
  }

  // An edit of the URL field leaves the connection behind until the next Connect.
  mcpUrl._subscribe(() => {
    const client = auditClient;
    if (client === null || withoutTrailingSlashes(mcpUrl.peek()) === client.base) return;
    auditClient = null;
    mcpStatus.value = 'disconnected';
    drop(client);
  });

  async function connectMcp(): Promise<McpConnection | null> {
    const client = new McpClient(mcpUrl.peek(), bridge.httpRequest);
    drop(auditClient);
    auditClient = client;
    mcpStatus.value = 'connecting';
    busy.value = 'Connecting to /__dev/mcp…';
    try {
      const { serverInfo, tools } = await client.connect();
      if (!isCurrent(client)) {
        drop(client);
        return null;
      }
      const name = (serverInfo as { name?: unknown } | null)?.name;
      batch(() => {
        mcpStatus.value = 'connected';
        statusMsg.value = `MCP connected: ${name ? String(name) : 'Glimra Dev Tools'} (${tools.length} read tools).`;
      });
      return { serverInfo, tools };
    } catch (error) {
      if (isCurrent(client)) {
        mcpStatus.value = 'error';
        ws.reportError(error, 'MCP connect failed');
      } else {
        console.error('MCP connect failed (superseded)', error);
      }
      return null;
    } finally {
      busy.value = '';
    }
  }

  const connectedClient = () => (mcpStatus.peek() === 'connected' ? auditClient : null);

  async function runAudit(): Promise<AuditSnapshot | null> {
    const client = connectedClient();
    if (client === null) {
      statusMsg.value = AUDIT_REFUSAL;
      return null;
    }
    busy.value = 'Running audit…';
    try {
      const failures: string[] = [];
      const answers = await Promise.all(
        AUDIT_CALLS.map(([, tool, call]) =>
          call(client).catch((error: unknown) => {
            console.warn(`audit ${tool} failed`, error);
            failures.push(`${tool}: ${failureReason(error)}`);
            return null;
          }),
        ),
      );
      if (!isCurrent(client) || mcpStatus.peek() !== 'connected') {
        console.info('audit answers of a connection no longer current were dropped');
        return null;
      }
      // Failures in the order the tools are listed, whatever order they came in.
      failures.sort((a, b) => toolIndex(a) - toolIndex(b));
      if (failures.length === AUDIT_CALLS.length) throw new Error(failures.join('; '));
      const [overview, routes, orm, migrations] = answers;
      const snapshot: AuditSnapshot = { serverInfo: client.serverInfo, overview, routes, orm, migrations };
      batch(() => {
        review.audit.value = snapshot;
        statusMsg.value =
          failures.length === 0
            ? AUDIT_CAPTURED
            : `Partial audit captured into the review bundle. Failed: ${failures.join('; ')}`;
      });
      return snapshot;
    } catch (error) {
      ws.reportError(error, 'Audit failed');
      return null;
    } finally {
      busy.value = '';
    }
  }

  async function mcpSearch(query: string): Promise<unknown> {
    const client = connectedClient();
    if (client === null) return null;
    try {
      const found = await client.search(query);
      return isCurrent(client) ? found : null;
    } catch (error) {
      if (isCurrent(client)) ws.reportError(error, 'index_search failed');
      return null;
    }
  }

  return { connectMcp, runAudit, mcpSearch };
}

function toolIndex(failure: string): number {
  return AUDIT_CALLS.findIndex(([, tool]) => failure.startsWith(`${tool}:`));
}
