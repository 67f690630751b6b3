// Drives `quirepad mcp` through the reference MCP client over stdio: the
// handshake, the tool list and a failing tool call must all come through.
// Usage: node client.mjs /path/to/quirepad
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import assert from "node:assert/strict";
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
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
  // An agent learns every argument from the list alone.
  for (const tool of tools)
    for (const [name, property] of Object.entries(tool.inputSchema.properties))
      assert.ok(property.description, `${tool.name} ${name} has a description`);
  assert.match(tools[0].inputSchema.properties.budget.description, /bytes/);
  for (const range of ["p3:p9", "sl1:sl3", "f2:f5", "'Sheet'!A1:C9"]) assert.ok(tools[0].description.includes(range), range);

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

  // Budget footers name the tool's arguments, not the command line's flags.
  const cut = await client.callTool({ name: "quirepad_see", arguments: { path: sample, budget: 60 } });
  assert.notEqual(cut.isError, true);
  assert.match(cut.content[0].text, /\u2026 \+\d+ more; ref sl\d+\S* or full: true$/);

  // An argument of the wrong type is refused by name and nothing is saved.
  const dir = mkdtempSync(join(tmpdir(), "quirepad-sdk-"));
  try {
    const copy = join(dir, "copy.odp");
    copyFileSync(sample, copy);
    const before = readFileSync(copy);
    const refused = await client.callTool({
      name: "quirepad_do",
      arguments: { path: copy, ops: "replace sl1.sh1.p1 'Annual review'", dry: "true" },
    });
    assert.equal(refused.isError, true);
    assert.equal(refused.content[0].text, "'dry' must be true or false, not a string");
    assert.deepEqual(readFileSync(copy), before);
    const budget = await client.callTool({ name: "quirepad_see", arguments: { path: copy, budget: "100" } });
    assert.equal(budget.isError, true);
    assert.equal(budget.content[0].text, "'budget' must be a non-negative integer (bytes), not a string");
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }

  await client.close();
  console.log("mcp sdk client: ok");
  process.exit(0);
} catch (err) {
  console.error("mcp sdk client: FAILED:", err);
  try { await client.close(); } catch {}
  process.exit(1);
}
