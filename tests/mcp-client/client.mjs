// Drives `quirepad mcp` through the reference MCP client over stdio: the
// handshake, the tool list and a failing tool call must all come through.
// Usage: node client.mjs /path/to/quirepad
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";

const exe = process.argv[2];
if (!exe) {
  console.error("usage: node client.mjs QUIREPAD");
  process.exit(2);
}

const transport = new StdioClientTransport({ command: exe, args: ["mcp"], stderr: "inherit" });
const client = new Client({ name: "quirepad-test-client", version: "1.0.0" });

try {
  await client.connect(transport);
  assert.deepEqual(client.getServerVersion(), { name: "quirepad", version: "0.2.0" });

  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), ["quirepad_see", "quirepad_do"]);
  assert.deepEqual(tools[1].inputSchema.required, ["path", "ops"]);

  await client.ping();

  const missing = "/nonexistent-quirepad-dir/missing.docx";
  const see = await client.callTool({ name: "quirepad_see", arguments: { path: missing } });
  assert.equal(see.isError, true);
  assert.equal(see.content.length, 1);
  assert.equal(see.content[0].type, "text");
  assert.ok(see.content[0].text.length > 0);

  // The server carries on after a failed call.
  const bad = await client.callTool({ name: "quirepad_do", arguments: { path: missing } });
  assert.equal(bad.isError, true);
  assert.equal(bad.content[0].text, "missing 'ops'");

  // A see and a dry do on the sample presentation.
  const sample = fileURLToPath(new URL("../../samples/sample.odp", import.meta.url));
  const outline = await client.callTool({ name: "quirepad_see", arguments: { path: sample } });
  assert.notEqual(outline.isError, true);
  assert.ok(outline.content[0].text.startsWith("sample.odp odp 3 slides\n"));
  const dry = await client.callTool({
    name: "quirepad_do",
    arguments: { path: sample, ops: "replace sl1.sh1.p1 'Annual review'", dry: true },
  });
  assert.notEqual(dry.isError, true);
  assert.equal(dry.content[0].text, '~ sl1.sh1.p1 "Annual review"\ndry run: nothing saved');

  await client.close();
  console.log("mcp sdk client: ok");
  process.exit(0);
} catch (err) {
  console.error("mcp sdk client: FAILED:", err);
  try { await client.close(); } catch {}
  process.exit(1);
}
