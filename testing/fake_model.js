'use strict';
// Fake model server for the tests: it answers as llama-server (the HTTP server
// of llama.cpp) does, with its answer members, its error bodies and its slot
// behaviour, so that a test that passes against it passes against the real
// server. The model's words come from a script that tests set over plain HTTP.
// Built on http_server.js, so its routes (status, delay, silence, dropped
// connections) and its request log apply to every endpoint here as well.
//
//   node fake_model.js [--port N]
//
// Binds 127.0.0.1 (port 0 unless --port is given) and prints "listening
// <port>" as its first line of standard output.
//
// Model endpoints:
//   GET  /health                  {"status":"ok"}
//   GET  /props                   the real members (total_slots,
//                                 default_generation_settings.n_ctx: what one
//                                 slot holds, ...), with script.props merged
//                                 over them
//   GET  /v1/models, /models      the model list: data[0].meta.n_ctx_train is
//                                 the context the model was trained for
//   POST /apply-template          {"prompt"}: the messages (and tools) rendered
//                                 with script.template, see `templates`
//   POST /completion              the next of script.completions, else
//                                 script.completion_default, cut at
//                                 "n_predict" tokens ("stop_type":"limit")
//                                 or where its slot is full (the same, and
//                                 "truncated":true); "n_predict":0 still
//                                 samples one token
//   POST /slots/<id>?action=save|restore|erase   {"filename"}: the slot's cache
//                                 kept under that name, or loaded from it
//                                 (a file saved from an empty slot restores
//                                 "n_restored":0; one that holds more than
//                                 the slot does is refused)
//   POST /v1/chat/completions     the first of script.chat whose `contains` occurs
//                                 in one of the messages' contents (the text
//                                 parts of a content array), else
//                                 script.chat_default; an answer longer than
//                                 "max_tokens", or than the room its slot has
//                                 left, is cut there, with finish_reason
//                                 "length"
// Every other route is 404. Errors have the server's body:
// {"error":{"code","message","type"}}; a body that is not JSON is 500.
//
// Slots: a request with "id_slot" takes that slot (one at or past total_slots
// wraps around, as current builds do, for slot actions too), one without takes the idle slot whose
// cache holds most of its prompt, else the one used longest ago. The prompt is
// reused by its common prefix with the slot's cache; when all of it matches,
// one token is evaluated again. Tokens are counted as four bytes each (a
// text's tokens: its UTF-8 bytes divided by four, rounded up).
//
// Context: the slots share the context (-c) evenly, as the real server
// splits it among -np slots, and none holds more than the model was trained
// for (the real server caps each slot there, whatever -c says; unlike it, the
// stand-in does not round a slot up to a multiple of 256 tokens, so tests may
// use small slots). A prompt of as many tokens as a slot holds or more is
// refused with 400, type "exceed_context_size_error", the message "request
// (N tokens) exceeds the available context size (M tokens), try increasing
// it" and the members n_prompt_tokens and n_ctx beside it, on /completion (a
// warm-up too) and on /v1/chat/completions alike; /apply-template renders any
// length. A generation ends where its slot is full: a completion's content is
// cut there with "truncated":true and "stop_type":"limit", a chat answer's
// with finish_reason "length".
//
// Where it still departs from the real server: a token is four bytes, not
// the model's own; the words are scripted, not sampled, so a generation ends
// at the script's end (the stop type "eos") unless n_predict, max_tokens or
// the slot's room cut it first, and no stop word or grammar is applied; a
// slot is not rounded to 256 tokens (above); requests are served one at a
// time, each at once, never waiting for a busy slot.
//
// Modes, as script keys (the defaults are a server started with
// --slot-save-path and an explicit -np):
//   loading            true: every route answers 503 "Loading model"
//   slot_save_path     false: every slot action answers 501, as without
//                      --slot-save-path (llama-server's own default)
//   slots_emptied      true: another request empties the slot before each save,
//                      so the save answers n_saved 0
//   cache_idle_slots   true: as with -np left on auto, starting a request first
//                      moves every other idle slot into the RAM cache and
//                      clears it; only a request without "id_slot" reloads
//                      from that cache
//   wrap_slots         false: an older build, which never serves a request
//                      whose "id_slot" is at or past total_slots, and answers
//                      400 "Invalid slot ID" to a slot action on one
//   context            a number: the context the slots share (-c), so each
//                      holds context / total_slots tokens, at most
//                      n_ctx_train; null (the default): each slot holds 32768
//                      tokens (at most n_ctx_train), whatever the slot count
//   n_ctx_train        the context the model was trained for (default 40960)
//   unserved_ms        a number: such a request that is never served has its
//                      connection dropped after that many milliseconds (the
//                      real server holds it for as long as the client waits),
//                      so that a test whose request went there fails at once
//                      instead of after the client's own limit
//
// Control interface (not in the request log):
//   POST /_model/script   merge keys into the script
//   POST /_model/restart  the server restarted, with keys merged into the
//                         script (a new "total_slots", say): every connection
//                         is closed, requests under way with it, and the
//                         slots and the RAM cache are empty; the saved slot
//                         files stay, as in a lasting --slot-save-path
//   POST /_model/reset    script, slots and saved files back to their start
//   GET  /_model/state    {"slots": {id: cached text}, "files": {name: text},
//                         "unserved": requests held for a slot the build does
//                         not have}
// and from http_server.js: POST /_control/route, POST /_control/reset,
// GET /_control/requests (every request with its body, in order).
//
// A scripted answer (completion or chat rule) may hold:
//   content   the answer text (chat: null is sent as null)
//   timings   object sent as "timings" (default: computed), or null for none
//   status    HTTP status (default 200)
//   body      raw answer body sent as it stands instead of the JSON answer
//   times     (chat rules) answers this many requests, then is dropped

const { createTestServer, parseArgs } = require('./http_server');

const kBuild = 'b6500-fake';
const kModelPath = '/models/fake-model-Q4_K_M.gguf';
// What each slot holds when no test sets the context: room for any prompt
// the tests send.
const kContext = 32768;
// What "n_predict":0 samples: one token, never evaluated into the cache.
const kOneToken = 'Hi';

function startScript() {
  return {
    total_slots: 1,
    template: 'chatml',
    completions: [],
    completion_default: { content: 'ok' },
    chat: [],
    chat_default: { content: 'ok' },
    props: {},
    loading: false,
    slot_save_path: true,
    slots_emptied: false,
    cache_idle_slots: false,
    wrap_slots: true,
    context: null,
    n_ctx_train: 40960,
    unserved_ms: null,
  };
}

function startState() {
  return { script: startScript(), slots: {}, files: {}, ram: [], used: {}, clock: 0, unserved: 0 };
}

let model = startState();
// Every open connection, so that a restart can close them all.
const openSockets = new Set();

// Chat templates, each rendering a message list the way a server renders its
// model's template. `chatml` is the common <|im_start|> form; `gemma` and
// `llama2` are the other two common families.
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

// Templates without a system turn of their own take the system text into the
// first user turn: Gemma's before it, Llama-2's in its <<SYS>> block.
function foldSystem(messages, fold) {
  if (messages.length === 0 || messages[0].role !== 'system') return messages;
  const rest = messages.slice(1);
  const system = String(messages[0].content);
  if (rest.length > 0 && rest[0].role === 'user') {
    return [{ role: 'user', content: fold(system, String(rest[0].content)) }, ...rest.slice(1)];
  }
  return [{ role: 'user', content: fold(system, '') }, ...rest];
}

function gemma(messages) {
  let text = '<bos>';
  foldSystem(messages, (system, user) => `${system}\n\n${user}`).forEach((message) => {
    const role = message.role === 'assistant' ? 'model' : message.role;
    text += `<start_of_turn>${role}\n${String(message.content).trim()}<end_of_turn>\n`;
  });
  const last = messages[messages.length - 1];
  if (last && last.role === 'user') text += '<start_of_turn>model\n';
  return text;
}

function llama2(messages) {
  let text = '';
  foldSystem(messages, (system, user) => `<<SYS>>\n${system}\n<</SYS>>\n\n${user}`).forEach((message) => {
    const content = String(message.content).trim();
    text += message.role === 'assistant' ? ` ${content} </s>` : `<s>[INST] ${content} [/INST]`;
  });
  return text;
}

const templates = {
  chatml: (m, t) => chatml(m, t, { close: '<|im_end|>\n', role_end: '\n' }),
  gemma: (m) => gemma(m),
  llama2: (m) => llama2(m),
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

const errorTypes = {
  400: 'invalid_request_error',
  401: 'authentication_error',
  404: 'not_found_error',
  500: 'server_error',
  501: 'not_supported_error',
  503: 'unavailable_error',
};

function sendError(res, code, message, extra = {}) {
  sendJson(res, code, { error: { code, message, type: errorTypes[code], ...extra } });
}

// The server's JSON reader throws on a body that is not JSON, and its
// handler turns that into a 500.
function parseBody(record, res) {
  try {
    return JSON.parse(record.body);
  } catch (error) {
    sendError(res, 500, `[json.exception.parse_error.101] parse error: ${error.message}`);
    return undefined;
  }
}

function sendScripted(res, answer, jsonValue) {
  if (answer.body !== undefined) return sendRaw(res, answer.status || 200, answer.body);
  return sendJson(res, answer.status || 200, jsonValue);
}

// Rough tokens: one per four bytes, at least one for a non-empty text.
const tokens = (text) => Math.ceil(Buffer.byteLength(text) / 4);

// What one slot holds: the context shared evenly by the slots, and never
// more than the model was trained for.
function slotContext() {
  const context = model.script.context;
  const shared = typeof context === 'number' ? Math.floor(context / Math.max(model.script.total_slots, 1)) : kContext;
  const trained = model.script.n_ctx_train;
  return typeof trained === 'number' ? Math.min(shared, trained) : shared;
}

// The real server refuses a prompt that leaves its slot no room to generate,
// before it evaluates any of it. True when it sent that refusal.
function refusedForContext(res, prompt) {
  const asked = tokens(prompt);
  const held = slotContext();
  if (asked < held) return false;
  sendError(res, 400, `request (${asked} tokens) exceeds the available context size (${held} tokens), try increasing it`,
    { type: 'exceed_context_size_error', n_prompt_tokens: asked, n_ctx: held });
  return true;
}

// A text cut to at most that many tokens (four bytes each), at a whole
// character.
function cutToTokens(text, count) {
  const bytes = Buffer.from(text);
  let end = Math.max(count, 0) * 4;
  if (bytes.length <= end) return text;
  while (end > 0 && (bytes[end] & 0xc0) === 0x80) end--;
  return bytes.subarray(0, end).toString('utf8');
}

// What the slot has left to generate into after the prompt.
const roomAfter = (prompt) => slotContext() - tokens(prompt);

function commonPrefix(a, b) {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  return a.slice(0, i);
}

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// The slot a request runs on: its "id_slot", else the idle slot whose cache
// holds more than half of the prompt, else the one used longest ago. null for
// a slot an older build never serves.
function chooseSlot(body, prompt) {
  const total = model.script.total_slots;
  const id = body.id_slot;
  if (Number.isInteger(id) && id >= 0) {
    if (id < total) return { slot: id, pinned: true };
    return model.script.wrap_slots ? { slot: id % total, pinned: true } : null;
  }
  let best = -1;
  let bestShared = 0;
  for (let slot = 0; slot < total; slot++) {
    const shared = commonPrefix(model.slots[slot] || '', prompt).length;
    if (shared > bestShared) {
      best = slot;
      bestShared = shared;
    }
  }
  if (best >= 0 && bestShared > prompt.length / 2) return { slot: best, pinned: false };
  let oldest = 0;
  for (let slot = 1; slot < total; slot++) {
    if ((model.used[slot] || 0) < (model.used[oldest] || 0)) oldest = slot;
  }
  return { slot: oldest, pinned: false };
}

// Starts a request on a slot: idle slots are cleared into the RAM cache when
// that mode is on; a request that was not pinned may take back the cached
// prompt that shares most with its own. Gives the prefix reused.
function startOnSlot(choice, prompt) {
  const { slot, pinned } = choice;
  if (model.script.cache_idle_slots) {
    for (const [id, cached] of Object.entries(model.slots)) {
      if (Number(id) === slot || !cached) continue;
      model.ram.push(cached);
      model.slots[id] = '';
    }
    if (!pinned) {
      const own = commonPrefix(model.slots[slot] || '', prompt).length;
      let best = -1;
      model.ram.forEach((cached, index) => {
        if (commonPrefix(cached, prompt).length > own &&
            (best < 0 || commonPrefix(cached, prompt).length > commonPrefix(model.ram[best], prompt).length)) {
          best = index;
        }
      });
      if (best >= 0) model.slots[slot] = model.ram.splice(best, 1)[0];
    }
  }
  model.used[slot] = ++model.clock;
  return commonPrefix(model.slots[slot] || '', prompt);
}

function promptTimings(prompt, cached) {
  let cache_n = tokens(cached);
  let prompt_n = tokens(prompt) - cache_n;
  if (prompt_n <= 0 && tokens(prompt) > 0) {
    prompt_n = 1;  // the whole prompt matched: its last token is evaluated again
    cache_n = tokens(prompt) - 1;
  }
  return { cache_n, prompt_n, prompt_ms: 12.5, prompt_per_token_ms: 0.5, prompt_per_second: 2000 };
}

function withPredicted(timings, predicted) {
  return { ...timings, predicted_n: predicted, predicted_ms: 20 * predicted, predicted_per_token_ms: 20,
    predicted_per_second: 50 };
}

// An older build never serves a request for a slot it does not have: the
// request waits for as long as the client does, or for the test's own limit.
function holdUnserved(res) {
  model.unserved += 1;
  const limit = model.script.unserved_ms;
  if (typeof limit === 'number' && limit >= 0) {
    setTimeout(() => {
      if (res.socket) res.socket.destroy();
    }, limit);
  }
}

function onApplyTemplate(record, res) {
  const body = parseBody(record, res);
  if (body === undefined) return;
  if (!isObject(body) || !Array.isArray(body.messages)) {
    return sendError(res, 400, "'messages' is required and must be an array");
  }
  const kwargs = isObject(body.chat_template_kwargs) ? body.chat_template_kwargs : {};
  if (kwargs.enable_thinking !== undefined && typeof kwargs.enable_thinking !== 'boolean') {
    return sendError(res, 400, 'Invalid type for "enable_thinking": expected a boolean');
  }
  const render = templates[model.script.template];
  if (!render) return sendError(res, 500, `no template ${model.script.template}`);
  sendJson(res, 200, { prompt: render(body.messages, body.tools) });
}

// A completion's text as the server generates it: at most the room its slot
// has left after the prompt (then "truncated"), and at most "n_predict"
// tokens when that is a positive integer (-1, or none, sets no limit; 0 is
// the warm-up's one sampled token, answered apart). The real server checks
// the slot's room before the limit, so a cut where both meet is "truncated".
function withinNPredict(text, nPredict, room) {
  if (typeof text !== 'string') return { content: text, predicted: 1, full: false, limited: false };
  const limit = Number.isInteger(nPredict) && nPredict > 0 ? nPredict : Infinity;
  const full = tokens(text) > room && room <= limit;
  const limited = !full && tokens(text) > limit;
  if (full) return { content: cutToTokens(text, room), predicted: room, full, limited };
  if (limited) return { content: cutToTokens(text, limit), predicted: limit, full, limited };
  return { content: text, predicted: Math.max(tokens(text), 1), full, limited };
}

function onCompletion(record, res) {
  const body = parseBody(record, res);
  if (body === undefined) return;
  if (!isObject(body) || typeof body.prompt !== 'string') {
    return sendError(res, 400, '"prompt" must be a string, or an array of tokens');
  }
  const choice = chooseSlot(body, body.prompt);
  if (choice === null) return holdUnserved(res);
  if (refusedForContext(res, body.prompt)) return;
  const cached = startOnSlot(choice, body.prompt);
  const slot = choice.slot;
  model.slots[slot] = body.prompt;
  const timings = promptTimings(body.prompt, cached);
  const common = {
    id_slot: slot,
    stop: true,
    model: kModelPath,
    tokens: [],
    generation_settings: { n_predict: body.n_predict === undefined ? -1 : body.n_predict },
    prompt: body.prompt,
    has_new_line: false,
    truncated: false,
    stopping_word: '',
    tokens_cached: tokens(body.prompt),
    tokens_evaluated: tokens(body.prompt),
  };
  if (body.n_predict === 0) {
    return sendJson(res, 200, { content: kOneToken, ...common, tokens_predicted: 1, stop_type: 'limit',
      timings: withPredicted(timings, 1) });
  }
  const answer = model.script.completions.length > 0 ? model.script.completions.shift()
    : model.script.completion_default;
  // Generation stops once the slot is full ("truncated") or once it has
  // "n_predict" tokens, whichever comes first; both are the stop type "limit".
  const { content, predicted, full, limited } = withinNPredict(answer.content, body.n_predict, roomAfter(body.prompt));
  const value = { content, ...common, tokens_predicted: predicted, stop_type: full || limited ? 'limit' : 'eos' };
  if (full) value.truncated = true;
  value.tokens_cached = tokens(body.prompt) + predicted;
  if (answer.timings !== null) {
    value.timings = answer.timings === undefined ? withPredicted(timings, predicted) : answer.timings;
  }
  if (typeof content === 'string' && (answer.status || 200) === 200) model.slots[slot] = body.prompt + content;
  sendScripted(res, answer, value);
}

// llama.cpp's file name check: no path separator, no "." or "..", no control
// or reserved byte.
function validFilename(name) {
  if (name.length === 0 || name.length > 255 || name === '.' || name === '..') return false;
  return !/[\x00-\x1f\x7f/\\:*?"<>|]/.test(name) && !name.startsWith(' ') && !name.endsWith(' ') &&
    !name.endsWith('.');
}

// The slot a slot action works on: its id, wrapped into the slot count as in
// current builds; null for an id no slot answers to.
function actionSlot(id) {
  const total = model.script.total_slots;
  if (id < 0) return null;
  if (id < total) return id;
  return model.script.wrap_slots ? id % total : null;
}

function onSlots(record, res) {
  if (!model.script.slot_save_path) {
    return sendError(res, 501, 'This server does not support slots action. Start it with `--slot-save-path`');
  }
  const requested = Number.parseInt(record.path.slice('/slots/'.length), 10);
  if (Number.isNaN(requested)) return sendError(res, 400, 'Invalid slot ID');
  const action = new URLSearchParams(record.target.slice(record.path.length)).get('action');
  if (!['save', 'restore', 'erase'].includes(action)) return sendError(res, 400, 'Invalid action');
  const id = actionSlot(requested);
  if (action === 'erase') {
    if (id === null) return sendError(res, 400, 'Invalid slot ID');
    const n_erased = tokens(model.slots[id] || '');
    model.slots[id] = '';
    return sendJson(res, 200, { id_slot: id, n_erased });
  }
  const body = parseBody(record, res);
  if (body === undefined) return;
  if (!isObject(body) || body.filename === undefined) {
    return sendError(res, 500, "[json.exception.out_of_range.403] key 'filename' not found");
  }
  if (typeof body.filename !== 'string' || !validFilename(body.filename)) {
    return sendError(res, 400, 'Invalid filename');
  }
  if (id === null) return sendError(res, 400, 'Invalid slot ID');
  if (action === 'save') {
    if (model.script.slots_emptied) model.slots[id] = '';
    const saved = model.slots[id] || '';
    model.files[body.filename] = saved;
    return sendJson(res, 200, { id_slot: id, filename: body.filename, n_saved: tokens(saved),
      n_written: Buffer.byteLength(saved), timings: { save_ms: 3.5 } });
  }
  if (!(body.filename in model.files) || tokens(model.files[body.filename]) > slotContext()) {
    model.slots[id] = '';
    return sendError(res, 400,
      'Unable to restore slot, no available space in KV cache or invalid slot save file');
  }
  model.slots[id] = model.files[body.filename];
  return sendJson(res, 200, { id_slot: id, filename: body.filename, n_restored: tokens(model.slots[id]),
    n_read: Buffer.byteLength(model.slots[id]), timings: { restore_ms: 2.5 } });
}

// A message's text; for content given as parts (a picture beside a question),
// its text parts joined by line feeds.
function contentText(content) {
  if (!Array.isArray(content)) return String(content);
  return content.filter((part) => part && part.type === 'text').map((part) => String(part.text)).join('\n');
}

// Generation stops at "max_tokens" (-1 or none: no limit; 0 still samples one
// token) or where the slot is full: the text is cut there, at a whole
// character, and the answer's finish_reason is "length".
function withinMaxTokens(content, maxTokens, room) {
  if (typeof content !== 'string') return { content, finish_reason: 'stop' };
  let limit = room;
  if (Number.isInteger(maxTokens) && maxTokens >= 0) limit = Math.min(limit, Math.max(maxTokens, 1));
  if (tokens(content) <= limit) return { content, finish_reason: 'stop' };
  return { content: cutToTokens(content, limit), finish_reason: 'length' };
}

function onChat(record, res) {
  const body = parseBody(record, res);
  if (body === undefined) return;
  if (!isObject(body) || !Array.isArray(body.messages)) {
    return sendError(res, 400, "'messages' is required and must be an array");
  }
  const contents = body.messages.map((message) => contentText(message && message.content));
  const render = templates[model.script.template] || templates.chatml;
  const prompt = render(body.messages.map((message, index) => ({ role: message && message.role,
    content: contents[index] })));
  const choice = chooseSlot(body, prompt);
  if (choice === null) return holdUnserved(res);
  if (refusedForContext(res, prompt)) return;
  const cached = startOnSlot(choice, prompt);
  const index = model.script.chat.findIndex((rule) =>
    contents.some((content) => content.includes(rule.contains === undefined ? '' : rule.contains)));
  let answer = model.script.chat_default;
  if (index >= 0) {
    answer = model.script.chat[index];
    if (answer.times !== undefined && --answer.times <= 0) model.script.chat.splice(index, 1);
  }
  const { content, finish_reason } = withinMaxTokens(answer.content, body.max_tokens, roomAfter(prompt));
  const predicted = typeof content === 'string' ? Math.max(tokens(content), 1) : 1;
  model.slots[choice.slot] = prompt + (typeof content === 'string' ? content : '');
  const value = {
    choices: [{ finish_reason, index: 0, message: { role: 'assistant', content } }],
    created: Math.floor(Date.now() / 1000),
    model: kModelPath,
    system_fingerprint: kBuild,
    object: 'chat.completion',
    usage: { completion_tokens: predicted, prompt_tokens: tokens(prompt), total_tokens: tokens(prompt) + predicted },
    id: 'chatcmpl-fake',
    timings: withPredicted(promptTimings(prompt, cached), predicted),
  };
  if (answer.timings === null) delete value.timings;
  sendScripted(res, answer, value);
}

function props() {
  return {
    default_generation_settings: {
      id: 0,
      id_task: -1,
      n_ctx: slotContext(),
      speculative: false,
      is_processing: false,
      params: { n_predict: -1, temperature: 0.8, top_k: 40, top_p: 0.95, min_p: 0.05, seed: 4294967295 },
      prompt: '',
      next_token: { has_next_token: true, has_new_line: false, n_remain: -1, n_decoded: 0, stopping_word: '' },
    },
    total_slots: model.script.total_slots,
    model_alias: 'fake-model',
    model_path: kModelPath,
    modalities: { vision: false, audio: false },
    endpoint_slots: true,
    endpoint_props: false,
    endpoint_metrics: false,
    webui: true,
    chat_template: '{%- for message in messages %}<|im_start|>{{ message.role }}\n{{ message.content }}<|im_end|>\n' +
      '{%- endfor %}{%- if add_generation_prompt %}<|im_start|>assistant\n{%- endif %}',
    chat_template_caps: { supports_tools: true, supports_system_role: true, supports_parallel_tool_calls: true },
    bos_token: '<|endoftext|>',
    eos_token: '<|im_end|>',
    build_info: kBuild,
    is_sleeping: false,
    media_marker: '<__media__>',
    ...model.script.props,
  };
}

// The model list of /v1/models (and /models): what the model was trained for
// is in its meta.
function models() {
  const meta = { vocab_type: 2, n_vocab: 151936, n_ctx_train: model.script.n_ctx_train, n_embd: 1024,
    n_params: 596049920, size: 484220928 };
  return {
    models: [{ name: kModelPath, model: kModelPath, modified_at: '', size: '', digest: '', type: 'model',
      description: '', tags: [''], capabilities: ['completion'], parameters: '',
      details: { parent_model: '', format: 'gguf', family: '', families: [''], parameter_size: '',
        quantization_level: '' } }],
    object: 'list',
    data: [{ id: kModelPath, object: 'model', created: 1767225600, owned_by: 'llamacpp', meta }],
  };
}

function handle(req, record, res) {
  const key = `${record.method} ${record.path}`;
  if (model.script.loading) sendError(res, 503, 'Loading model');
  else if (key === 'GET /health') sendJson(res, 200, { status: 'ok' });
  else if (key === 'GET /props') sendJson(res, 200, props());
  else if (key === 'GET /v1/models' || key === 'GET /models') sendJson(res, 200, models());
  else if (key === 'POST /apply-template') onApplyTemplate(record, res);
  else if (key === 'POST /completion') onCompletion(record, res);
  else if (record.method === 'POST' && record.path.startsWith('/slots/')) onSlots(record, res);
  else if (key === 'POST /v1/chat/completions') onChat(record, res);
  else sendError(res, 404, 'File Not Found');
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
    if (key === 'GET /_model/state') {
      return sendJson(res, 200, { slots: model.slots, files: model.files, unserved: model.unserved });
    }
    if (key === 'POST /_model/reset') {
      model = startState();
      return sendJson(res, 200, { ok: true });
    }
    if (key !== 'POST /_model/script' && key !== 'POST /_model/restart') {
      return sendJson(res, 404, { ok: false, error: 'unknown model control call' });
    }
    let keys;
    try {
      keys = JSON.parse(text);
    } catch (error) {
      return sendJson(res, 400, { ok: false, error: String(error.message) });
    }
    if (key === 'POST /_model/restart') {
      Object.assign(model, { slots: {}, ram: [], used: {}, clock: 0 });
      // The old process's connections end with it, this answer's last.
      res.on('finish', () => openSockets.forEach((socket) => socket.destroy()));
    }
    Object.assign(model.script, keys);
    return sendJson(res, 200, { ok: true });
  });
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  const server = createTestServer({ handle });
  server.on('connection', (socket) => {
    openSockets.add(socket);
    socket.on('close', () => openSockets.delete(socket));
  });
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
