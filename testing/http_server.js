'use strict';
// A scriptable HTTP (or HTTPS) server for tests. It listens on 127.0.0.1, prints
// "listening <port>" as its only line of standard output, and answers as the
// test scripts it through /_control/:
//
//   POST /_control/route     a route object, or an array of them (see below)
//   POST /_control/reset     forget every route and every recorded request
//   GET  /_control/requests  every request received so far (control calls aside)
//   POST /_control/release   lets every held answer go, and those held later
//
// A route:
//   method        "GET", "POST", ... or "*" (default "*")
//   path          matched against the path; a path holding "?" is matched
//                 against the whole request target instead
//   prefix        true: path matches as a prefix
//   times         answers this many requests, then is dropped (default: no end)
//   status        default 200; reason: the status text (optional)
//   headers       {name: value or [values]} or [[name, value], ...], sent as given
//   body          text (UTF-8), or body_base64 for exact bytes; Content-Length is
//                 added unless the headers carry one
//   chunked       [text, ...]: sent with chunked transfer, one chunk each, with
//                 chunk_delay_ms between them
//   delay_ms      wait before the answer starts
//   hold          true: the answer waits for POST /_control/release
//   end           false: after the head and chunks, the answer never ends
//   silent        true: never answers
//   close_without_answer  true: drops the connection once the request is read
//   close_after   true: closes the connection once the answer is sent, without
//                 having said so (as a server whose idle timeout ran out)
//   raw           text written to the connection as it stands, then closed
// The route added last wins where several match. Requests with no route get 404.
//
// A recorded request: {seq, method, target, path, http_version,
//   headers: [[name, value], ...] as received, body (UTF-8 text), body_base64,
//   connection: the number of the connection it came on (1 for the first
//   connection the server took, control calls' ones included),
//   client_closed_early: the client dropped the connection before the answer ended}.
// Connections are kept open as long as the client keeps them (HTTP/1.1).
//
// Arguments: [--port N] [--tls cert.pem key.pem]. Other scripts may build on it
// through createTestServer(options) with options.handle(req, record, res): a
// function that answers requests no route took and returns true when it did.

const fs = require('fs');
const http = require('http');
const https = require('https');

function parseArgs(argv) {
  const args = { port: 0, tls: null };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--port' && i + 1 < argv.length) {
      args.port = Number(argv[++i]);
    } else if (argv[i] === '--tls' && i + 2 < argv.length) {
      args.tls = { cert: fs.readFileSync(argv[i + 1]), key: fs.readFileSync(argv[i + 2]) };
      i += 2;
    } else {
      throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  return args;
}

function headerPairs(headers) {
  if (!headers) return [];
  if (Array.isArray(headers)) return headers.map(([name, value]) => [String(name), String(value)]);
  const pairs = [];
  for (const [name, value] of Object.entries(headers)) {
    for (const one of Array.isArray(value) ? value : [value]) pairs.push([name, String(one)]);
  }
  return pairs;
}

function routeMatches(route, record) {
  const method = route.method || '*';
  if (method !== '*' && method !== record.method) return false;
  if (route.path === undefined) return true;
  const subject = route.path.includes('?') ? record.target : record.path;
  return route.prefix ? subject.startsWith(route.path) : subject === route.path;
}

function takeRoute(state, record) {
  for (let i = state.routes.length - 1; i >= 0; i--) {
    const route = state.routes[i];
    if (!routeMatches(route, record)) continue;
    if (route.times !== undefined && --route.times <= 0) state.routes.splice(i, 1);
    return route;
  }
  return null;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function sendJson(res, status, value) {
  const body = Buffer.from(JSON.stringify(value));
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': body.length });
  res.end(body);
}

async function answer(route, req, res, state) {
  if (route.silent) return;
  if (route.hold && !state.released) await new Promise((resolve) => state.held.push(resolve));
  if (route.close_without_answer) {
    req.socket.destroy();
    return;
  }
  if (route.delay_ms) await sleep(route.delay_ms);
  if (route.raw !== undefined) {
    req.socket.end(Buffer.from(route.raw));
    return;
  }
  if (route.close_after) res.on('finish', () => req.socket.destroy());
  const pairs = headerPairs(route.headers);
  const hasLength = pairs.some(([name]) => name.toLowerCase() === 'content-length');
  const chunked = Array.isArray(route.chunked);
  let body = Buffer.alloc(0);
  if (route.body_base64 !== undefined) body = Buffer.from(route.body_base64, 'base64');
  else if (route.body !== undefined) body = Buffer.from(String(route.body));
  if (!chunked && !hasLength) pairs.push(['Content-Length', String(body.length)]);
  const flat = [];
  for (const [name, value] of pairs) flat.push(name, value);
  if (route.reason !== undefined) res.writeHead(route.status || 200, route.reason, flat);
  else res.writeHead(route.status || 200, flat);
  if (!chunked) {
    if (route.end === false) res.write(body);
    else res.end(body);
    return;
  }
  res.flushHeaders();
  for (let i = 0; i < route.chunked.length; i++) {
    if (i > 0 && route.chunk_delay_ms) await sleep(route.chunk_delay_ms);
    if (res.destroyed) return;
    if (route.chunked[i].length > 0) res.write(String(route.chunked[i]));
  }
  if (route.end !== false) res.end();
}

function control(state, record, res) {
  const key = `${record.method} ${record.path}`;
  if (key === 'GET /_control/requests') return sendJson(res, 200, state.requests);
  if (key === 'POST /_control/release') {
    state.released = true;
    state.held.splice(0).forEach((resolve) => resolve());
    return sendJson(res, 200, { ok: true });
  }
  if (key === 'POST /_control/reset') {
    state.released = false;
    state.routes = [];
    state.requests = [];
    state.seq = 0;
    return sendJson(res, 200, { ok: true });
  }
  if (key === 'POST /_control/route') {
    let routes;
    try {
      routes = JSON.parse(record.body);
    } catch (error) {
      return sendJson(res, 400, { ok: false, error: String(error.message) });
    }
    for (const route of Array.isArray(routes) ? routes : [routes]) state.routes.push(route);
    return sendJson(res, 200, { ok: true, routes: state.routes.length });
  }
  return sendJson(res, 404, { ok: false, error: 'unknown control call' });
}

function createTestServer(options = {}) {
  const state = { routes: [], requests: [], seq: 0, held: [], released: false, connections: 0 };
  const onRequest = (req, res) => {
    const parts = [];
    req.on('data', (part) => parts.push(part));
    req.on('end', () => {
      const bytes = Buffer.concat(parts);
      const target = req.url;
      const query = target.indexOf('?');
      const record = {
        seq: 0,
        method: req.method,
        target,
        path: query < 0 ? target : target.slice(0, query),
        http_version: req.httpVersion,
        headers: [],
        body: bytes.toString('utf8'),
        body_base64: bytes.toString('base64'),
        connection: req.socket.testConnection,
      };
      for (let i = 0; i + 1 < req.rawHeaders.length; i += 2) {
        record.headers.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
      }
      if (record.path.startsWith('/_control/')) return control(state, record, res);
      record.seq = ++state.seq;
      record.client_closed_early = false;
      res.on('close', () => {
        if (!res.writableEnded) record.client_closed_early = true;
      });
      state.requests.push(record);
      const route = takeRoute(state, record);
      if (route) {
        answer(route, req, res, state).catch((error) => {
          process.stderr.write(`http_server: ${error.stack}\n`);
          req.socket.destroy();
        });
        return;
      }
      if (options.handle && options.handle(req, record, res)) return;
      sendJson(res, 404, { ok: false, error: 'no route' });
    });
  };
  // No time limits of the server's own: tests decide when a request ends.
  const serverOptions = { requestTimeout: 0, keepAliveTimeout: 0 };
  const server = options.tls
    ? https.createServer({ ...serverOptions, cert: options.tls.cert, key: options.tls.key }, onRequest)
    : http.createServer(serverOptions, onRequest);
  const count = (socket) => {
    socket.testConnection = ++state.connections;
  };
  server.on(options.tls ? 'secureConnection' : 'connection', count);
  server.on('clientError', (error, socket) => socket.destroy());
  server.on('tlsClientError', () => {});
  server.state = state;
  return server;
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  const server = createTestServer({ tls: args.tls });
  server.listen(args.port, '127.0.0.1', () => {
    process.stdout.write(`listening ${server.address().port}\n`);
  });
  process.on('SIGTERM', () => process.exit(0));
}

module.exports = { createTestServer, parseArgs };

if (require.main === module) main();
