// A small DevTools-protocol client for headless Chromium over --remote-debugging-pipe, used to
// look at the page with the mock bridge. No dependencies beyond node itself.
'use strict';
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

function findChromium() {
  for (const name of [process.env.CHROMIUM, 'chromium', 'chromium-browser', 'google-chrome']) {
    if (!name) continue;
    try {
      return execFileSync('sh', ['-c', 'command -v "$0"', name]).toString().trim() || null;
    } catch (e) { /* try the next */ }
  }
  return null;
}

async function launch() {
  const exe = findChromium();
  if (!exe) throw new Error('chromium not found');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qz-page-'));
  const args = ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-quic', '--remote-debugging-pipe',
    '--user-data-dir=' + profile, '--allow-file-access-from-files', '--hide-scrollbars',
    '--font-render-hinting=none', 'about:blank'];
  if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
  const child = spawn(exe, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stdio[2].on('data', (d) => { stderr += d; });
  const out = child.stdio[3], inp = child.stdio[4];
  let nextId = 1, buffer = Buffer.alloc(0);
  const pending = new Map(), listeners = [];
  inp.on('data', (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    let end;
    while ((end = buffer.indexOf(0)) >= 0) {
      const msg = JSON.parse(buffer.slice(0, end).toString('utf8'));
      buffer = buffer.slice(end + 1);
      if (msg.id && pending.has(msg.id)) {
        const p = pending.get(msg.id);
        pending.delete(msg.id);
        if (msg.error) p.reject(new Error(p.method + ': ' + msg.error.message));
        else p.resolve(msg.result);
      } else if (msg.method) {
        listeners.forEach((fn) => fn(msg));
      }
    }
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  function send(method, params, sessionId) {
    const id = nextId++;
    const msg = { id, method, params: params || {} };
    if (sessionId) msg.sessionId = sessionId;
    out.write(JSON.stringify(msg) + '\0');
    return new Promise((resolve, reject) => pending.set(id, { resolve, reject, method }));
  }
  async function close() {
    try { await Promise.race([send('Browser.close'), new Promise((r) => setTimeout(r, 2000))]); } catch (e) { /* gone */ }
    await Promise.race([exited, new Promise((r) => setTimeout(r, 3000))]);
    if (child.exitCode === null) child.kill('SIGKILL');
    fs.rmSync(profile, { recursive: true, force: true });
  }
  const version = await Promise.race([send('Browser.getVersion'),
    new Promise((_, rej) => setTimeout(() => rej(new Error('chromium did not start: ' + stderr)), 20000))]);
  return { send, close, on: (fn) => listeners.push(fn), version };
}

// A page tab with the mock bridge injected before any of the page's scripts.
async function openPage(browser, opts) {
  const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
  const s = (method, params) => browser.send(method, params, sessionId);
  const log = { console: [], exceptions: [], failed: [] };
  browser.on((msg) => {
    if (msg.sessionId !== sessionId) return;
    if (msg.method === 'Runtime.consoleAPICalled' && (msg.params.type === 'error' || msg.params.type === 'warning'))
      log.console.push(msg.params.args.map((a) => a.value || a.description).join(' '));
    if (msg.method === 'Runtime.exceptionThrown') log.exceptions.push(msg.params.exceptionDetails.exception
      ? msg.params.exceptionDetails.exception.description : msg.params.exceptionDetails.text);
    if (msg.method === 'Log.entryAdded' && msg.params.entry.level === 'error') log.console.push(msg.params.entry.text);
    if (msg.method === 'Network.loadingFailed') log.failed.push(msg.params.errorText + ' ' + msg.params.requestId);
  });
  await s('Runtime.enable');
  await s('Log.enable');
  await s('Network.enable');
  await s('Page.enable');
  await s('Emulation.setDeviceMetricsOverride', {
    width: opts.width || 1040, height: opts.height || 640, deviceScaleFactor: opts.scale || 1, mobile: false });
  const mock = fs.readFileSync(path.join(__dirname, 'mock_bridge.js'), 'utf8');
  await s('Page.addScriptToEvaluateOnNewDocument', { source: mock });
  const root = path.resolve(__dirname, '..', '..', 'resources', 'index.html');
  const url = 'file://' + root + (opts.hash ? '#' + opts.hash : '');
  const loaded = new Promise((resolve) => browser.on((m) => {
    if (m.sessionId === sessionId && m.method === 'Page.loadEventFired') resolve();
  }));
  await s('Page.navigate', { url });
  await loaded;
  async function evaluate(expr) {
    const r = await s('Runtime.evaluate', { expression: expr, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) throw new Error('evaluate: ' + (r.exceptionDetails.exception
      ? r.exceptionDetails.exception.description : r.exceptionDetails.text));
    return r.result.value;
  }
  async function mouse(type, x, y, extra) {
    await s('Input.dispatchMouseEvent', Object.assign({ type, x, y, button: 'left', buttons: type === 'mouseReleased' ? 0 : 1,
      clickCount: 1 }, extra || {}));
  }
  async function screenshot(file) {
    const r = await s('Page.captureScreenshot', { format: 'png' });
    fs.writeFileSync(file, Buffer.from(r.data, 'base64'));
  }
  return { send: s, evaluate, mouse, screenshot, log, url };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

module.exports = { launch, openPage, sleep, findChromium };
