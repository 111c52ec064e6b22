'use strict';
// Drives a chat page in Debian's Chromium, headless, for the page tests:
//
//   node chat_page.js <address> <message>...
//
// Opens the address in a fresh browser profile, sends each message through
// the page's own input and button, waits for the page to show its answer (an
// assistant message or a note), and prints one JSON line:
//   {"replies": [text of each assistant message], "notes": [text of notes],
//    "log_elements": number of elements inside the messages that are not
//    plain message boxes, "dialogs": dialogs the page opened,
//    "cookie": document.cookie as the page's scripts see it,
//    "icon_width": natural width of the header icon}
// Exits 1 with the error on standard error when a step fails or times out.

const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require('playwright-core');

const CHROMIUM = '/usr/bin/chromium';
const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
const STEP_MS = 60000;

async function main() {
  const [address, ...messages] = process.argv.slice(2);
  if (!address) throw new Error('usage: chat_page.js <address> <message>...');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-chromium-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM, headless: true, args: FLAGS, timeout: STEP_MS,
    });
    const page = await context.newPage();
    let dialogs = 0;
    page.on('dialog', (dialog) => { dialogs++; dialog.dismiss().catch(() => {}); });
    await page.goto(address, { waitUntil: 'load', timeout: STEP_MS });

    for (const [index, message] of messages.entries()) {
      await page.fill('#input', message);
      await page.click('#send');
      // Answered: one more assistant message or note than before, and the
      // button free again.
      await page.waitForFunction((count) => {
        const answers = document.querySelectorAll('#log .msg.assistant, #log .msg.note').length;
        return answers >= count && !document.getElementById('send').disabled;
      }, index + 1, { timeout: STEP_MS });
    }

    const result = await page.evaluate(() => {
      const texts = (selector) => [...document.querySelectorAll(selector)].map((item) => item.textContent);
      return {
        replies: texts('#log .msg.assistant'),
        notes: texts('#log .msg.note'),
        log_elements: document.querySelectorAll('#log *').length - document.querySelectorAll('#log > .msg').length,
        cookie: document.cookie,
        icon_width: document.querySelector('header img').naturalWidth,
      };
    });
    result.dialogs = dialogs;
    process.stdout.write(JSON.stringify(result) + '\n');
  } finally {
    if (context) await context.close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((error) => {
  process.stderr.write(String(error && error.stack || error) + '\n');
  process.exit(1);
});
