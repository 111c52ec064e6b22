'use strict';
// Fake model server for the tests: the OpenAI-style chat-completions endpoint
// and the native endpoints the agent's model client uses, answered from a
// script that tests set over plain HTTP. Built on http_server.js, so its
// routes (status, delay, silence, dropped connections) and its request log
// apply to every endpoint here as well.
//
//   node fake_model.js [--port N]
//
// Binds 127.0.0.1 (port 0 unless --port is given) and prints "listening
// <port>" as its first line of standard output.
//
// Model endpoints:
//   GET  /health                  {"status":"ok"}
//   GET  /props                   {"total_slots": script.total_slots, ...}
//   POST /apply-template          {"prompt": the messages (and tools) rendered
//                                 with script.template, see `templates`}
//   POST /completion              the next of script.completions, else
//                                 script.completion_default; "n_predict":0 only
//                                 evaluates the prompt into the slot
//   POST /slots/<id>?action=save     {"filename"}: keeps the slot's prompt under the name
//   POST /slots/<id>?action=restore  {"filename"}: 400 unless that name was saved
//   POST /v1/chat/completions     the first of script.chat whose `contains` occurs
//                                 in one of the messages' contents (the text
//                                 parts of a content array), else
//                                 script.chat_default
// Every request body must be JSON where one is expected; anything else gets 400,
// as a strict server would answer it.
//
// Control interface (not in the request log):
//   POST /_model/script   merge keys into the script
//   POST /_model/reset    script, slots and saved files back to their start
//   GET  /_model/state    {"slots": {id: prompt}, "files": {name: prompt}}
// and from http_server.js: POST /_control/route, POST /_control/reset,
// GET /_control/requests (every request with its body, in order).
//
// A scripted answer (completion or chat rule) may hold:
//   content   the answer text (chat: null is sent as null)
//   timings   object sent as "timings" (completion; default: computed), or null for none
//   status    HTTP status (default 200)
//   body      raw answer body sent as it stands instead of the JSON answer
//   times     (chat rules) answers this many requests, then is dropped

const { createTestServer, parseArgs } = require('./http_server');

function startScript() {
  return {
    total_slots: 1,
    template: 'chatml',
    completions: [],
    completion_default: { content: 'ok' },
    chat: [],
    chat_default: { content: 'ok' },
  };
}

const model = { script: startScript(), slots: {}, files: {} };

// Chat templates, each rendering a message list the way a server renders its
// model's template. `chatml` is the common <|im_start|> form.
function chatml(messages, tools, options) {
  const close = options.close;
  const open = (role) => `<|im_start|>${role}${options.role_end}`;
  let text = '';
  messages.forEach((message, index) => {
    let content = String(message.content);
    if (index === 0 && message.role === 'system' && tools) {
      content += '\n\n# Tools\n\n<tools>\n' + tools.map((tool) => JSON.stringify(tool)).join('\n') +
        '\n</tools>';
    }
    text += open(message.role) + content + close;
  });
  const last = messages[messages.length - 1];
  if (last && last.role === 'user') text += open('assistant') + (options.generation_extra || '');
  return text;
}

const templates = {
  chatml: (m, t) => chatml(m, t, { close: '<|im_end|>\n', role_end: '\n' }),
  // No line break anywhere: the stop text is the whole model-to-user piece.
  flat: (m, t) => chatml(m, t, { close: '<|im_end|>', role_end: ':' }),
  // A generation prompt far longer than any turn piece may be.
  long_tail: (m, t) =>
    chatml(m, t, { close: '<|im_end|>\n', role_end: '\n', generation_extra: '='.repeat(300) }),
  // Turns in reverse order: the second user turn comes before the model's.
  reversed: (m, t) => chatml([...m].reverse(), t, { close: '<|im_end|>\n', role_end: '\n' }),
  // Ignores the messages: no placeholder survives.
  blank: () => '<|im_start|>assistant\n',
};

function sendJson(res, status, value) {
  const body = Buffer.from(JSON.stringify(value));
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': body.length });
  res.end(body);
}

function sendRaw(res, status, text) {
  const body = Buffer.from(String(text));
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': body.length });
  res.end(body);
}

function parseBody(record) {
  try {
    return JSON.parse(record.body);
  } catch (error) {
    return undefined;
  }
}

function badRequest(res, message) {
  sendJson(res, 400, { error: { code: 400, message, type: 'invalid_request_error' } });
}

function sendScripted(res, answer, jsonValue) {
  if (answer.body !== undefined) return sendRaw(res, answer.status || 200, answer.body);
  return sendJson(res, answer.status || 200, jsonValue);
}

// Rough tokens: one per four bytes, at least one for a non-empty text.
const tokens = (text) => Math.ceil(Buffer.byteLength(text) / 4);

function commonPrefix(a, b) {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  return a.slice(0, i);
}

function validSlot(body) {
  const id = body.id_slot === undefined ? 0 : body.id_slot;
  return Number.isInteger(id) && id >= -1 && id < model.script.total_slots ? Math.max(id, 0) : null;
}

function onApplyTemplate(record, res) {
  const body = parseBody(record);
  if (!body || !Array.isArray(body.messages)) return badRequest(res, 'messages must be an array');
  const render = templates[model.script.template];
  if (!render) return badRequest(res, `no template ${model.script.template}`);
  sendJson(res, 200, { prompt: render(body.messages, body.tools) });
}

function onCompletion(record, res) {
  const body = parseBody(record);
  if (!body || typeof body.prompt !== 'string') return badRequest(res, 'prompt must be a string');
  const slot = validSlot(body);
  if (slot === null) return badRequest(res, 'id_slot out of range');
  const cached = commonPrefix(model.slots[slot] || '', body.prompt);
  model.slots[slot] = body.prompt;
  const timings = {
    prompt_n: tokens(body.prompt) - tokens(cached),
    cache_n: tokens(cached),
    prompt_ms: 12.5,
  };
  if (body.n_predict === 0) return sendJson(res, 200, { content: '', id_slot: slot, timings });
  const answer = model.script.completions.length > 0 ? model.script.completions.shift()
    : model.script.completion_default;
  const value = { content: answer.content, id_slot: slot, stop: true };
  if (answer.timings !== null) value.timings = answer.timings === undefined ? timings : answer.timings;
  if (typeof answer.content === 'string' && (answer.status || 200) === 200) {
    model.slots[slot] = body.prompt + answer.content;
  }
  sendScripted(res, answer, value);
}

function onSlots(record, res) {
  const match = /^\/slots\/(\d+)$/.exec(record.path);
  const action = new URLSearchParams(record.target.slice(record.path.length)).get('action');
  const body = parseBody(record);
  if (!match || !body || typeof body.filename !== 'string') return badRequest(res, 'bad slot request');
  const id = Number(match[1]);
  if (id >= model.script.total_slots) return badRequest(res, 'id_slot out of range');
  if (!/^[A-Za-z0-9_-][A-Za-z0-9._-]*$/.test(body.filename)) return badRequest(res, 'invalid filename');
  if (action === 'save') {
    model.files[body.filename] = model.slots[id] || '';
    return sendJson(res, 200, { id_slot: id, filename: body.filename, n_saved: tokens(model.files[body.filename]) });
  }
  if (action === 'restore') {
    if (!(body.filename in model.files)) return badRequest(res, 'failed to load slot state');
    model.slots[id] = model.files[body.filename];
    return sendJson(res, 200, { id_slot: id, filename: body.filename, n_restored: tokens(model.slots[id]) });
  }
  return badRequest(res, 'unknown action');
}

// A message's text; for content given as parts (a picture beside a question),
// its text parts joined by line feeds.
function contentText(content) {
  if (!Array.isArray(content)) return String(content);
  return content.filter((part) => part && part.type === 'text').map((part) => String(part.text)).join('\n');
}

function onChat(record, res) {
  const body = parseBody(record);
  if (!body || !Array.isArray(body.messages)) return badRequest(res, 'messages must be an array');
  const contents = body.messages.map((message) => contentText(message && message.content));
  const index = model.script.chat.findIndex((rule) =>
    contents.some((content) => content.includes(rule.contains === undefined ? '' : rule.contains)));
  let answer = model.script.chat_default;
  if (index >= 0) {
    answer = model.script.chat[index];
    if (answer.times !== undefined && --answer.times <= 0) model.script.chat.splice(index, 1);
  }
  sendScripted(res, answer, {
    id: 'chatcmpl-fake',
    object: 'chat.completion',
    choices: [{ index: 0, finish_reason: 'stop', message: { role: 'assistant', content: answer.content } }],
  });
}

function handle(req, record, res) {
  const key = `${record.method} ${record.path}`;
  if (key === 'GET /health') sendJson(res, 200, { status: 'ok' });
  else if (key === 'GET /props') sendJson(res, 200, { total_slots: model.script.total_slots, chat_template: 'chatml' });
  else if (key === 'POST /apply-template') onApplyTemplate(record, res);
  else if (key === 'POST /completion') onCompletion(record, res);
  else if (record.method === 'POST' && record.path.startsWith('/slots/')) onSlots(record, res);
  else if (key === 'POST /v1/chat/completions') onChat(record, res);
  else return false;
  return true;
}

function readAll(req, done) {
  const parts = [];
  req.on('data', (part) => parts.push(part));
  req.on('end', () => done(Buffer.concat(parts).toString('utf8')));
}

function modelControl(req, res) {
  readAll(req, (text) => {
    const key = `${req.method} ${req.url}`;
    if (key === 'GET /_model/state') return sendJson(res, 200, { slots: model.slots, files: model.files });
    if (key === 'POST /_model/reset') {
      model.script = startScript();
      model.slots = {};
      model.files = {};
      return sendJson(res, 200, { ok: true });
    }
    if (key === 'POST /_model/script') {
      let keys;
      try {
        keys = JSON.parse(text);
      } catch (error) {
        return sendJson(res, 400, { ok: false, error: String(error.message) });
      }
      Object.assign(model.script, keys);
      return sendJson(res, 200, { ok: true });
    }
    return sendJson(res, 404, { ok: false, error: 'unknown model control call' });
  });
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  const server = createTestServer({ handle });
  // The model's own control calls go around the shared server, so they never
  // show in its request log.
  const shared = server.listeners('request');
  server.removeAllListeners('request');
  server.on('request', (req, res) => {
    if (req.url.startsWith('/_model/')) return modelControl(req, res);
    for (const listener of shared) listener.call(server, req, res);
  });
  server.listen(args.port, '127.0.0.1', () => {
    process.stdout.write(`listening ${server.address().port}\n`);
  });
  process.on('SIGTERM', () => process.exit(0));
}

main();
