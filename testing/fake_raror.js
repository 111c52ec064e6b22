'use strict';
// Fake Raror chat server for the tests: the login endpoint, the Socket.IO
// events the agent uses (answered from a scripted store and recorded), and a
// small control interface under /_control/ that tests drive over plain HTTP.
//
//   node fake_raror.js [--tls cert.pem key.pem] [--ping-interval MS]
//                      [--ping-timeout MS] [--script FILE]
//
// Binds 127.0.0.1 on a free port and prints "listening <port>" as its first
// line of standard output. With --tls it speaks HTTPS and WSS only (the
// control interface too).
//
// Control interface (JSON bodies and answers):
//   POST /_control/script       merge keys into the script (see `script` below)
//   POST /_control/new-message  {channelCode, message}: store it, emit new-message;
//                               answers {ok, id, at}: `at` is the server's clock
//                               (performance.now(), ms) once the frames went out
//   POST /_control/emit         {event, args}: emit any event to every client
//   POST /_control/raw          {frame, fragments?, ping_between?}: send one Engine.IO
//                               packet text (e.g. '42["x",1]') as a WebSocket text
//                               message, split into `fragments` frames, with a
//                               WebSocket ping between the fragments when asked
//   POST /_control/drop         {how}: "disconnect" (Socket.IO "41" then close),
//                               "close" (Engine.IO close), "destroy" (TCP reset)
//   POST /_control/ping         {interval, timeout}: ping interval and timeout, ms
//   POST /_control/reset        forget every record
//   GET  /_control/packets      every packet received: [{conn, text}] (text as on
//                               the wire: "40{...}", "3", "42[...]")
//   GET  /_control/upgrades     every upgrade request: [{origin, headers}]
//   GET  /_control/events       every event received: [{event, args, ack, at}], `at`
//                               on the clock of the new-message answer
//   GET  /_control/logins       every login request: [{body, headers}]
//   GET  /_control/uploads      every upload request: [{headers, body_base64}]
//   GET  /_control/clients      {count}: Socket.IO clients connected now
//
// A scripted game bot and people (script.game, script.people; see gameBot
// below) answer the agent's commands and presses in the channel. Their delays
// run on the real clock, or with game.clock "ticks" on the test's clock: the
// client emits "_clock" {now_ms} with an acknowledgement, everything due by
// then goes out first, then the acknowledgement (ticks are not recorded).

const fs = require('fs');
const http = require('http');
const https = require('https');
const { Server } = require('socket.io');

function parseArgs(argv) {
  const args = { tls: null, pingInterval: 25000, pingTimeout: 20000, script: null };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--tls' && i + 2 < argv.length) {
      args.tls = { cert: fs.readFileSync(argv[i + 1]), key: fs.readFileSync(argv[i + 2]) };
      i += 2;
    } else if (argv[i] === '--ping-interval' && i + 1 < argv.length) {
      args.pingInterval = Number(argv[++i]);
    } else if (argv[i] === '--ping-timeout' && i + 1 < argv.length) {
      args.pingTimeout = Number(argv[++i]);
    } else if (argv[i] === '--script' && i + 1 < argv.length) {
      args.script = argv[++i];
    } else {
      throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  return args;
}

const args = parseArgs(process.argv.slice(2));

// What the server answers. Tests replace parts of it through /_control/script.
const script = {
  // The answer of POST /api/auth/login: a body object is sent as JSON, a string as is.
  login: { status: 200, body: { token: 'test-token' }, delay_ms: 0 },
  // Tokens accepted in the Socket.IO auth data.
  tokens: ['test-token'],
  // Message of the refusal of any other token; null sends a connect-error
  // packet without a message.
  refusal: 'invalid token',
  session: { id: 1, username: 'nevo', is_bot: true },
  channels: [{ code: 'general', name: 'general', is_forum: false }],
  // Channel code to its messages, oldest first.
  messages: {},
  // An array answers every search as it is; null searches the store.
  search_results: null,
  // The acknowledgement payload of bot-interaction.
  bot_interaction_answer: { ok: true },
  // The answer of POST /api/upload with an accepted Bearer token (a body object
  // is sent as JSON, a string as is); any other token gets 401.
  upload: { status: 200, body: { url: '/uploads/1797587092203-a.jpg' } },
  // Whether send-message comes back to every client as new-message.
  echo_sent: true,
  next_id: 1000,
  // The game bot, or null: {user: {id, username}, clock: "real"|"ticks",
  // commands: {content: [step]}, presses: {customId or "customId:value":
  // {ack, steps: [step]}}}. A step: {at_ms, kind, content, embeds, components,
  // id, every_ms, until_ms}; kind "reply" (threaded to the command, or to the
  // pressed message), "plain", "edit" and "parts" (message-edited and
  // message-bot-parts of the first message that command got, else of the
  // pressed message), or "drop" (every link disconnected). every_ms repeats a
  // step from at_ms up to until_ms.
  game: null,
  // People who speak once each: {id, username, on: "typing"|"send-message",
  // content}; "send-message" threads the text to the agent's message.
  people: [],
};

if (args.script !== null) Object.assign(script, JSON.parse(fs.readFileSync(args.script, 'utf8')));

const records = { packets: [], upgrades: [], events: [], logins: [], uploads: [] };

const packetTypeDigit = {
  open: '0', close: '1', ping: '2', pong: '3', message: '4', upgrade: '5', noop: '6',
};

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', () => resolve(''));
  });
}

function sendJson(res, status, value) {
  const body = typeof value === 'string' ? value : JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
}

function parseJson(text) {
  try {
    return text === '' ? {} : JSON.parse(text);
  } catch (e) {
    return undefined;
  }
}

function channelMessages(code) {
  if (!Array.isArray(script.messages[code])) script.messages[code] = [];
  return script.messages[code];
}

// The page that get-messages asks for: with "after", the oldest `limit` newer
// messages; otherwise the newest `limit` (before "before" when given). The page
// comes oldest first for sort "created", newest first for any other sort.
function messagesPage(query) {
  const q = query && typeof query === 'object' ? query : {};
  let list = channelMessages(String(q.code)).slice().sort((a, b) => a.id - b.id);
  if (typeof q.after === 'number') list = list.filter((m) => m.id > q.after);
  if (typeof q.before === 'number') list = list.filter((m) => m.id < q.before);
  const limit = typeof q.limit === 'number' && q.limit >= 0 ? q.limit : 50;
  list = typeof q.after === 'number' ? list.slice(0, limit) : list.slice(Math.max(0, list.length - limit));
  if (q.sort !== undefined && q.sort !== 'created') list.reverse();
  return list;
}

// A plain reading of the query "in:#code from:name words": every word must
// occur in the content, case-insensitively. Newest first; each result carries
// its channel code as "channelCode".
function searchStore(query) {
  const words = String(query || '').split(/\s+/).filter((w) => w !== '');
  let code = null;
  let from = null;
  const rest = [];
  for (const w of words) {
    if (w.startsWith('in:#')) code = w.slice(4);
    else if (w.startsWith('from:')) from = w.slice(5).toLowerCase();
    else rest.push(w.toLowerCase());
  }
  const codes = code === null ? Object.keys(script.messages) : [code];
  const found = [];
  for (const c of codes) {
    for (const m of channelMessages(c)) {
      const content = String(m.content || '').toLowerCase();
      if (from !== null && String(m.username || '').toLowerCase() !== from) continue;
      if (rest.every((w) => content.includes(w))) found.push({ ...m, channelCode: c });
    }
  }
  return found.sort((a, b) => b.id - a.id);
}

function storeMessage(code, message) {
  let m = message;
  if (typeof m.id !== 'number') {
    m = { id: script.next_id, ...message };
    script.next_id += 1;
  } else if (m.id >= script.next_id) {
    script.next_id = m.id + 1;
  }
  channelMessages(code).push(m);
  return m;
}

function websocketOf(socket) {
  const transport = socket.conn && socket.conn.transport;
  return transport && transport.name === 'websocket' ? transport.socket : null;
}

function sendRaw(body) {
  const frame = String(body.frame || '');
  const fragments = Math.max(1, Math.floor(body.fragments || 1));
  let sent = 0;
  for (const socket of io.of('/').sockets.values()) {
    const ws = websocketOf(socket);
    if (!ws) continue;
    const bytes = Buffer.from(frame, 'utf8');
    const size = Math.ceil(bytes.length / fragments);
    for (let i = 0; i < fragments; i += 1) {
      const piece = bytes.subarray(i * size, Math.min(bytes.length, (i + 1) * size));
      const last = i === fragments - 1;
      ws.send(piece, { binary: false, fin: last });
      if (!last && body.ping_between) ws.ping('between');
    }
    sent += 1;
  }
  return sent;
}

function dropLinks(how) {
  let dropped = 0;
  for (const socket of io.of('/').sockets.values()) {
    if (how === 'destroy') {
      const ws = websocketOf(socket);
      if (ws && ws._socket) ws._socket.resetAndDestroy();
    } else if (how === 'close') {
      socket.conn.close();
    } else {
      socket.disconnect(true);
    }
    dropped += 1;
  }
  return dropped;
}

async function handleControl(req, res, path) {
  const text = await readBody(req);
  const body = parseJson(text);
  if (body === undefined) return sendJson(res, 400, { error: 'body is not JSON' });
  const route = `${req.method} ${path}`;
  switch (route) {
    case 'POST /_control/script':
      Object.assign(script, body);
      return sendJson(res, 200, { ok: true });
    case 'POST /_control/new-message': {
      const code = String(body.channelCode);
      const message = storeMessage(code, body.message || {});
      io.emit('new-message', { channelCode: code, message });
      return sendJson(res, 200, { ok: true, id: message.id, at: performance.now() });
    }
    case 'POST /_control/emit':
      io.emit(String(body.event), ...(Array.isArray(body.args) ? body.args : []));
      return sendJson(res, 200, { ok: true });
    case 'POST /_control/raw':
      return sendJson(res, 200, { ok: true, sent: sendRaw(body) });
    case 'POST /_control/drop':
      return sendJson(res, 200, { ok: true, dropped: dropLinks(body.how) });
    case 'POST /_control/ping':
      if (typeof body.interval === 'number') io.engine.opts.pingInterval = body.interval;
      if (typeof body.timeout === 'number') io.engine.opts.pingTimeout = body.timeout;
      return sendJson(res, 200, { ok: true });
    case 'POST /_control/reset':
      for (const key of Object.keys(records)) records[key] = [];
      gameBot.due = [];
      gameBot.spoken.clear();
      return sendJson(res, 200, { ok: true });
    case 'GET /_control/packets':
      return sendJson(res, 200, records.packets);
    case 'GET /_control/upgrades':
      return sendJson(res, 200, records.upgrades);
    case 'GET /_control/events':
      return sendJson(res, 200, records.events);
    case 'GET /_control/logins':
      return sendJson(res, 200, records.logins);
    case 'GET /_control/uploads':
      return sendJson(res, 200, records.uploads);
    case 'GET /_control/clients':
      return sendJson(res, 200, { count: io.of('/').sockets.size });
    default:
      return sendJson(res, 404, { error: `no route ${route}` });
  }
}

async function handleLogin(req, res) {
  const body = await readBody(req);
  records.logins.push({ body, headers: req.headers });
  const answer = script.login || {};
  const reply = () => sendJson(res, answer.status || 200, answer.body === undefined ? {} : answer.body);
  if (answer.delay_ms > 0) setTimeout(reply, answer.delay_ms);
  else reply();
}

function handleUpload(req, res) {
  const chunks = [];
  req.on('data', (chunk) => chunks.push(chunk));
  req.on('end', () => {
    records.uploads.push({ headers: req.headers, body_base64: Buffer.concat(chunks).toString('base64') });
    const bearer = /^Bearer (.*)$/.exec(req.headers.authorization || '');
    if (!bearer || !(script.tokens || []).includes(bearer[1])) return sendJson(res, 401, { error: 'unauthorized' });
    const answer = script.upload || {};
    return sendJson(res, answer.status || 200, answer.body === undefined ? {} : answer.body);
  });
}

function handleRequest(req, res) {
  const path = req.url.split('?')[0];
  if (path.startsWith('/_control/')) {
    handleControl(req, res, path);
  } else if (req.method === 'POST' && path === '/api/auth/login') {
    handleLogin(req, res);
  } else if (req.method === 'POST' && path === '/api/upload') {
    handleUpload(req, res);
  } else {
    sendJson(res, 404, { error: 'not found' });
  }
}

const server = args.tls !== null
  ? https.createServer({ cert: args.tls.cert, key: args.tls.key }, handleRequest)
  : http.createServer(handleRequest);

server.on('upgrade', (req) => {
  records.upgrades.push({ origin: req.headers.origin === undefined ? null : req.headers.origin, headers: req.rawHeaders });
});

const io = new Server(server, {
  transports: ['websocket'],
  pingInterval: args.pingInterval,
  pingTimeout: args.pingTimeout,
  serveClient: false,
});

io.engine.on('connection', (conn) => {
  conn.on('packet', (packet) => {
    const data = typeof packet.data === 'string' ? packet.data : '';
    records.packets.push({ conn: conn.id, text: (packetTypeDigit[packet.type] || '?') + data });
  });
});

io.use((socket, next) => {
  const auth = socket.handshake.auth || {};
  if (Array.isArray(script.tokens) && script.tokens.includes(auth.token)) return next();
  if (script.refusal === null) {
    // A connect-error packet without a message; the middleware never finishes.
    socket.conn.write('4{}');
    return undefined;
  }
  return next(new Error(String(script.refusal)));
});

// The acknowledgement callback, when the client asked for one.
function splitAck(values) {
  if (values.length > 0 && typeof values[values.length - 1] === 'function') {
    return { args: values.slice(0, -1), ack: values[values.length - 1] };
  }
  return { args: values, ack: null };
}

// The game bot's side of the channel: its schedule of answers and the people.
const gameBot = {
  now_ms: 0,     // the test's clock, from its latest tick
  due: [],       // [{at, seq, run}] in tick mode
  seq: 0,
  spoken: new Set(),

  ticks() { return script.game && script.game.clock === 'ticks'; },

  later(delay, run) {
    if (!this.ticks()) {
      setTimeout(run, delay);
      return;
    }
    this.due.push({ at: this.now_ms + delay, seq: this.seq++, run });
    this.due.sort((a, b) => a.at - b.at || a.seq - b.seq);
  },

  runDue() {
    while (this.due.length > 0 && this.due[0].at <= this.now_ms) this.due.shift().run();
  },

  tick(nowMs) {
    if (typeof nowMs === 'number') this.now_ms = nowMs;
    this.runDue();
  },

  post(code, message) {
    const m = storeMessage(code, message);
    io.emit('new-message', { channelCode: code, message: m });
    return m;
  },

  // Plays the steps for one trigger: the agent's command message (commandId)
  // or its press of a control on message pressedId.
  play(code, steps, commandId, pressedId) {
    const game = script.game;
    const state = { first: null };
    const target = () => (state.first !== null ? state.first : pressedId);
    for (const step of steps || []) {
      const at = step.at_ms || 0;
      const last = typeof step.until_ms === 'number' ? step.until_ms : at;
      const every = step.every_ms > 0 ? step.every_ms : Infinity;
      for (let t = at; t <= last; t += every) {
        this.later(t, () => {
          if (step.kind === 'drop') {
            dropLinks('disconnect');
            return;
          }
          const parts = {
            ...(step.content !== undefined ? { content: step.content } : {}),
            ...(step.embeds ? { embeds: step.embeds } : {}),
            ...(step.components ? { components: step.components } : {}),
          };
          if (step.kind === 'edit' || step.kind === 'parts') {
            const event = step.kind === 'edit' ? 'message-edited' : 'message-bot-parts';
            io.emit(event, { channelCode: code, messageId: target(), ...parts });
            return;
          }
          const threadTo = commandId !== null ? commandId : pressedId;
          const m = this.post(code, {
            ...(typeof step.id === 'number' ? { id: step.id } : {}),
            user_id: game.user.id,
            username: game.user.username,
            bot: true,
            ...parts,
            ...(step.kind === 'reply' ? { reply_to: threadTo } : {}),
          });
          if (state.first === null) state.first = m.id;
        });
        if (every === Infinity) break;
      }
    }
    if (this.ticks()) this.runDue();
  },

  person(on, code, agentMessageId) {
    (script.people || []).forEach((p, index) => {
      if (p.on !== on || this.spoken.has(index)) return;
      this.spoken.add(index);
      this.post(code, {
        user_id: p.id,
        username: p.username,
        bot: false,
        content: p.content,
        ...(on === 'send-message' && agentMessageId !== null ? { reply_to: agentMessageId } : {}),
      });
    });
  },

  onCommand(code, message) {
    if (script.game && script.game.commands) {
      const steps = script.game.commands[message.content];
      if (steps) this.play(code, steps, message.id, null);
    }
    this.person('send-message', code, message.id);
  },

  // The acknowledgement of a press, after its steps are scheduled.
  onPress(payload) {
    const p = payload && typeof payload === 'object' ? payload : {};
    const presses = (script.game && script.game.presses) || {};
    const value = Array.isArray(p.values) && p.values.length > 0 ? `:${p.values[0]}` : '';
    const entry = presses[`${p.customId}${value}`] || presses[p.customId];
    if (!entry) return script.bot_interaction_answer;
    const pressed = Object.values(script.messages).flat().find((m) => m.id === p.messageId);
    const code = pressed ? Object.keys(script.messages).find((c) => script.messages[c].includes(pressed)) : null;
    if (code !== null && code !== undefined) this.play(code, entry.steps, null, p.messageId);
    return entry.ack === undefined ? script.bot_interaction_answer : entry.ack;
  },
};

io.on('connection', (socket) => {
  socket.onAny((event, ...values) => {
    if (event === '_clock') return;
    const { args: eventArgs, ack } = splitAck(values);
    records.events.push({ event, args: eventArgs, ack: ack !== null, at: performance.now() });
  });

  socket.on('_clock', (...values) => {
    const { args: [payload], ack } = splitAck(values);
    gameBot.tick(payload && typeof payload === 'object' ? payload.now_ms : undefined);
    if (ack) ack({ ok: true });
  });

  socket.on('typing', (payload) => {
    const code = payload && typeof payload === 'object' ? String(payload.code) : '';
    gameBot.person('typing', code, null);
  });

  socket.on('get-channels', () => socket.emit('channels-list', script.channels));

  socket.on('get-messages', (query) => {
    const code = query && typeof query === 'object' ? query.code : undefined;
    socket.emit('message-history', { channelCode: code, messages: messagesPage(query) });
  });

  socket.on('send-message', (...values) => {
    const { args: [payload], ack } = splitAck(values);
    const p = payload && typeof payload === 'object' ? payload : {};
    const message = storeMessage(String(p.code), {
      user_id: script.session.id,
      username: script.session.username,
      bot: script.session.is_bot === true,
      content: typeof p.content === 'string' ? p.content : '',
      ...(typeof p.replyTo === 'number' ? { reply_to: p.replyTo } : {}),
      ...(Array.isArray(p.embeds) ? { embeds: p.embeds } : {}),
    });
    if (script.echo_sent) io.emit('new-message', { channelCode: String(p.code), message });
    if (ack) ack({ ok: true, id: message.id });
    gameBot.onCommand(String(p.code), message);
  });

  socket.on('add-reaction', (...values) => {
    const { ack } = splitAck(values);
    if (ack) ack({ ok: true });
  });

  socket.on('search-messages', (query) => {
    const q = query && typeof query === 'object' ? query : {};
    const results = Array.isArray(script.search_results) ? script.search_results : searchStore(q.query);
    socket.emit('search-results', { token: q.token, query: q.query, results });
  });

  socket.on('bot-interaction', (...values) => {
    const { args: [payload], ack } = splitAck(values);
    const answer = gameBot.onPress(payload);
    if (ack) ack(answer);
  });

  socket.emit('session-info', script.session);
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`listening ${server.address().port}\n`);
});

process.on('SIGTERM', () => process.exit(0));
