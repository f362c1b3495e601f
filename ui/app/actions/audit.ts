// The project's development server: connecting to its read-only tools,
// taking the audit snapshot into the review, and searching its code index.
import { batch } from '../../runtime/signals';
import { McpClient, type McpConnection } from '../clients/mcp';
import type { AuditSnapshot } from '../types';
import type { Workspace } from './workspace';

export const AUDIT_REFUSAL = "Connect to the project's /__dev/mcp first.";

export interface AuditActions {
  connectMcp(): Promise<McpConnection | null>;
  runAudit(): Promise<AuditSnapshot | null>;
  mcpSearch(query: string): Promise<unknown>;
}

export function createAuditActions(ws: Workspace): AuditActions {
  const { bridge, review, mcpUrl, mcpStatus, busy, statusMsg } = ws;
  let auditClient: McpClient | null = null;

  async function connectMcp(): Promise<McpConnection | null> {
    const client = new McpClient(mcpUrl.peek(), bridge.httpRequest);
    auditClient = client;
    mcpStatus.value = 'connecting';
    busy.value = 'Connecting to /__dev/mcp…';
    // An attempt overtaken by a newer connect must not set the newer one's status.
    const current = () => auditClient === client;
    try {
      const { serverInfo, tools } = await client.connect();
      if (current()) {
        const name = (serverInfo as { name?: unknown } | null)?.name;
        batch(() => {
          mcpStatus.value = 'connected';
          statusMsg.value = `MCP connected: ${name ? String(name) : 'Glimra Dev Tools'} (${tools.length} read tools).`;
        });
      }
      return { serverInfo, tools };
    } catch (error) {
      if (current()) {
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
    try {
      busy.value = 'Running audit…';
      const settle = (call: Promise<unknown>, tool: string) =>
        call.catch((error: unknown) => {
          console.warn(`audit ${tool} failed`, error);
          return null;
        });
      const [overview, routes, orm, migrations] = await Promise.all([
        settle(client.overview(), 'overview'),
        settle(client.routes(), 'routes'),
        settle(client.orm(), 'orm'),
        settle(client.migrations(), 'migrations'),
      ]);
      const snapshot: AuditSnapshot = { serverInfo: client.serverInfo, overview, routes, orm, migrations };
      batch(() => {
        review.audit.value = snapshot;
        statusMsg.value = 'Audit snapshot captured into the review bundle.';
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
      return await client.search(query);
    } catch (error) {
      ws.reportError(error, 'index_search failed');
      return null;
    }
  }

  return { connectMcp, runAudit, mcpSearch };
}
