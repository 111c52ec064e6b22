'use strict';
// Fake local image studio for the tests: POST /generate answers with an event
// stream of "data: " lines and saves a picture file into the output folder, as
// the studio does. Built on http_server.js, so its routes (status, silence,
// dropped connections) and its request log apply here as well.
//
//   node fake_studio.js [--port N]
//
// The output folder is VESK_GEN_OUTPUTS of the studio's own environment.
// Binds 127.0.0.1 (port 0 unless --port is given) and prints "listening
// <port>" as its first line of standard output.
//
// Control interface:
//   POST /_studio/script  merge keys into the script (it shows in the request log):
//     lines  the stream's lines, each sent as it stands and ended by "\n"
//            (default: one progress event, then a "done" event for a.jpg)
//     file   {name, base64}: the picture saved before the stream starts, or
//            null for none (default: a.jpg with a few bytes of JPEG)
// and from http_server.js: POST /_control/route, POST /_control/reset,
// GET /_control/requests.

const fs = require('fs');
const path = require('path');
const { createTestServer, parseArgs } = require('./http_server');

const script = {
  lines: [
    'data: {"type":"progress","step":1}',
    '',
    'data: {"type":"done","filename":"a.jpg"}',
    '',
  ],
  file: { name: 'a.jpg', base64: Buffer.from('\xff\xd8\xff\xe0fake-jpeg\xff\xd9', 'latin1').toString('base64') },
};

function sendJson(res, status, value) {
  const body = Buffer.from(JSON.stringify(value));
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': body.length });
  res.end(body);
}

function generate(record, res) {
  const folder = process.env.VESK_GEN_OUTPUTS;
  if (script.file && folder) {
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, script.file.name), Buffer.from(script.file.base64, 'base64'));
  }
  res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
  for (const line of script.lines) res.write(`${line}\n`);
  res.end();
}

function setScript(record, res) {
  try {
    Object.assign(script, JSON.parse(record.body));
  } catch (error) {
    return sendJson(res, 400, { ok: false, error: String(error.message) });
  }
  return sendJson(res, 200, { ok: true });
}

function handle(req, record, res) {
  if (record.method === 'POST' && record.path === '/generate') generate(record, res);
  else if (record.method === 'POST' && record.path === '/_studio/script') setScript(record, res);
  else return false;
  return true;
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  const server = createTestServer({ handle });
  server.listen(args.port, '127.0.0.1', () => {
    process.stdout.write(`listening ${server.address().port}\n`);
  });
  process.on('SIGTERM', () => process.exit(0));
}

main();
