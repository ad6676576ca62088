// The editor page in headless Chromium against the mock bridge: it loads cleanly, has one
// control per parameter, edits through the host's gesture, follows the host, draws meters and
// keeps working when functions never answer. Run: node tests/page/page_check.js [name filter]
'use strict';
const { launch, openPage, sleep } = require('./cdp');

const checks = [];
function check(name, opts, fn) { checks.push({ name, opts, fn }); }
function expect(cond, what) { if (!cond) throw new Error(what); }

// Centre of an element, in page coordinates.
async function centre(page, selector) {
  const r = await page.evaluate(`(() => { const e = document.querySelector(${JSON.stringify(selector)});
    if (!e) return null; const b = e.getBoundingClientRect(); return {x: b.x + b.width / 2, y: b.y + b.height / 2, w: b.width}; })()`);
  expect(r && r.w > 0, 'no visible element ' + selector);
  return r;
}
async function click(page, selector) {
  const c = await centre(page, selector);
  await page.mouse('mousePressed', c.x, c.y);
  await page.mouse('mouseReleased', c.x, c.y);
}
async function drag(page, selector, dy, modifiers) {
  const c = await centre(page, selector);
  await page.mouse('mouseMoved', c.x, c.y, { buttons: 0, button: 'none' });
  await page.mouse('mousePressed', c.x, c.y, { modifiers: modifiers || 0 });
  for (let i = 1; i <= 10; i++) await page.mouse('mouseMoved', c.x, c.y - dy * i / 10, { modifiers: modifiers || 0 });
  await page.mouse('mouseReleased', c.x, c.y - dy, { modifiers: modifiers || 0 });
  await sleep(50);
}
async function key(page, keyName, code, vk, extra) {
  for (const type of ['rawKeyDown', 'keyUp'])
    await page.send('Input.dispatchKeyEvent', Object.assign({ type, key: keyName, code, windowsVirtualKeyCode: vk }, extra || {}));
  await sleep(30);
}
const edits = (page, id) => page.evaluate(`__mock.edits.filter(e => e[1] === ${id}).map(e => e[0])`);
const value = (page, id) => page.evaluate(`__mock.params[${id}].value`);
const calls = (page, method) => page.evaluate(`__mock.calls.filter(c => c.method === ${JSON.stringify(method)}).map(c => c.params)`);
const dial = (id) => `[data-param-id="${id}"] .knob-dial`;

check('loads without errors and has exactly one control per automatable parameter', {}, async (page) => {
  await sleep(500);
  const problems = page.log.console.concat(page.log.exceptions, page.log.failed);
  expect(problems.length === 0, 'page problems: ' + problems.join(' | '));
  const counts = await page.evaluate(`(() => { const c = {};
    document.querySelectorAll('[data-param-id]').forEach(e => { const id = e.getAttribute('data-param-id'); c[id] = (c[id] || 0) + 1; });
    return c; })()`);
  const ids = await page.evaluate('__mock.automatableIds');
  expect(ids.length === 46, 'the mock lists ' + ids.length + ' automatable ids');
  for (const id of ids) expect(counts[id] === 1, 'parameter ' + id + ' has ' + (counts[id] || 0) + ' controls');
  expect(Object.keys(counts).length === ids.length, 'controls for unknown ids: ' + Object.keys(counts).filter((k) => !ids.includes(Number(k))));
});

check('dragging a knob with the mouse is one host edit and moves the controller value', {}, async (page) => {
  await sleep(300);
  const before = await value(page, 100);
  await drag(page, dial(100), 60);
  const seq = await edits(page, 100);
  expect(seq.length >= 3 && seq[0] === 'begin' && seq[seq.length - 1] === 'end', 'edit sequence ' + seq.join(','));
  expect(seq.filter((e) => e === 'begin').length === 1 && seq.slice(1, -1).every((e) => e === 'perform'), 'edit sequence ' + seq.join(','));
  const after = await value(page, 100);
  expect(after > before + 0.2, 'controller value ' + before + ' -> ' + after);
  const shown = await page.evaluate(`Number(document.querySelector('${dial(100)}').getAttribute('aria-valuenow'))`);
  expect(Math.abs(shown - after) < 1e-3, 'knob shows ' + shown + ', controller has ' + after);
  // Shift drags in fine steps.
  await drag(page, dial(101), 60, 8);
  const fine = (await value(page, 101)) - 0.5;
  expect(fine > 0 && fine < (after - before) / 4, 'fine drag moved ' + fine);
});

check('a click or double-click without movement sends no empty edit; double-click resets', { hash: 'demo' }, async (page) => {
  await sleep(300);
  const c = await centre(page, dial(100));
  await page.mouse('mousePressed', c.x, c.y, { clickCount: 1 });
  await page.mouse('mouseReleased', c.x, c.y, { clickCount: 1 });
  await page.mouse('mousePressed', c.x, c.y, { clickCount: 2 });
  await page.mouse('mouseReleased', c.x, c.y, { clickCount: 2 });
  await sleep(200);
  expect((await edits(page, 100)).join(',') === 'begin,perform,end', 'edits ' + (await edits(page, 100)).join(','));
  const resetTo = await page.evaluate('__mock.params[100].def');
  expect(Math.abs((await value(page, 100)) - resetTo) < 1e-9, 'reset to ' + (await value(page, 100)));
});

check('a host change moves the control and its value text', {}, async (page) => {
  await sleep(300);
  await page.evaluate('__mock.hostSet(101, 0.9)');
  await sleep(50);
  const text = await page.evaluate(`document.querySelector('[data-param-id="101"] .knob-value').value`);
  expect(text === '+80 %', 'value text ' + text);
  await page.evaluate('__mock.hostSet(109, 0)');
  await sleep(50);
  const on = await page.evaluate(`[...document.querySelectorAll('[data-param-id="109"] .seg-btn')].map(b => b.classList.contains('on'))`);
  expect(on.join() === 'true,false,false', 'clip buttons ' + on);
  const dimmed = await page.evaluate(`document.querySelector('[data-param-id="110"]').closest('.dim') !== null`);
  expect(dimmed, 'Ceiling is not dimmed with Clip Off');
});

check('typed values, wheel and arrow keys edit the parameter', {}, async (page) => {
  await sleep(300);
  await click(page, '[data-param-id="102"] .knob-value');
  await page.send('Input.insertText', { text: '25' });
  await key(page, 'Enter', 'Enter', 13);
  const n = await value(page, 102);
  expect(Math.abs(n - Math.log(25) / Math.log(50)) < 1e-9, 'typed 25 ms gave ' + n);
  // Leaving a scaled value as it was is no edit; a typed "4k" is 4 kHz.
  await page.evaluate('__mock.hostSet(301, Math.log(12000 / 20) / Math.log(1000))');
  await click(page, '[data-param-id="301"] .knob-value');
  await key(page, 'Enter', 'Enter', 13);
  expect((await edits(page, 301)).length === 0, 'an unchanged value was sent as an edit');
  await click(page, '[data-param-id="301"] .knob-value');
  await page.send('Input.insertText', { text: '4k' });
  await key(page, 'Enter', 'Enter', 13);
  const hz = 20 * Math.pow(1000, await value(page, 301));
  expect(Math.abs(hz - 4000) < 1e-6, 'typed 4k gave ' + hz + ' Hz');
  await click(page, '[data-param-id="104"] .knob-value');
  await page.send('Input.insertText', { text: 'loud' });
  await key(page, 'Enter', 'Enter', 13);
  expect((await value(page, 104)) === 0, 'text without a number changed the value');
  const c = await centre(page, dial(107));
  await page.send('Input.dispatchMouseEvent', { type: 'mouseWheel', x: c.x, y: c.y, deltaX: 0, deltaY: 100 });
  await sleep(600);
  expect((await value(page, 107)) < 1, 'wheel did not lower Mix');
  expect((await edits(page, 107)).join(',') === 'begin,perform,end', 'wheel edits ' + (await edits(page, 107)).join(','));
  await page.evaluate(`document.querySelector('${dial(108)}').focus()`);
  await key(page, 'ArrowUp', 'ArrowUp', 38);
  expect((await value(page, 108)) > 0.5, 'arrow key did not raise Output');
  expect((await calls(page, 'forwardKeyToHost')).length === 0, 'a used key went to the host');
});

check('keys the page does not use go to the host', {}, async (page) => {
  await sleep(300);
  await key(page, ' ', 'Space', 32);
  const sent = await calls(page, 'forwardKeyToHost');
  expect(sent.length === 2, 'forwarded ' + JSON.stringify(sent));
  expect(JSON.stringify(sent[0]) === '[true,32,false,false,false,false]', 'down ' + JSON.stringify(sent[0]));
  expect(JSON.stringify(sent[1]) === '[false,32,false,false,false,false]', 'up ' + JSON.stringify(sent[1]));
});

check('meters and waveform draw while audio plays, one meter call at a time', { hash: 'demo' }, async (page) => {
  await sleep(1500);
  const r = await page.evaluate(`(() => {
    const lit = (id) => { const c = document.getElementById(id); const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0; for (let i = 0; i < d.length; i += 4) if (d[i + 1] > 150 && d[i + 2] > 140 && d[i] < 120) n++; return n; };
    return { history: lit('history'), meters: lit('meter-canvas'), slices: QZ.history.count(),
             calls: __mock.calls.filter(c => c.method === 'getQzMeters').length, inFlight: __mock.maxInFlight.getQzMeters }; })()`);
  expect(r.slices > 500, 'history holds ' + r.slices + ' slices');
  expect(r.history > 200, 'waveform has ' + r.history + ' accent pixels');
  expect(r.meters > 50, 'meters have ' + r.meters + ' accent pixels');
  expect(r.inFlight === 1, 'meter calls in flight at once: ' + r.inFlight);
  expect(r.calls <= 1.8 * 33 && r.calls >= 3, 'meter calls in 1.8 s: ' + r.calls);
});

check('the size menu changes the scale and the grip asks for a window size', {}, async (page) => {
  await sleep(300);
  await click(page, '#size-btn');
  await sleep(100);
  await page.evaluate(`[...document.querySelectorAll('.menu-item')].find(b => b.textContent.startsWith('150%')).click()`);
  await sleep(150);
  expect(JSON.stringify(await calls(page, 'setUiScale')) === '[[1.5]]', 'setUiScale ' + JSON.stringify(await calls(page, 'setUiScale')));
  expect((await page.evaluate(`document.getElementById('size-label').textContent`)) === '150%', 'size label did not follow');
  const g = await centre(page, '#resize-grip');
  await page.mouse('mousePressed', g.x, g.y);
  await page.mouse('mouseMoved', g.x + 120, g.y + 80);
  await page.mouse('mouseReleased', g.x + 120, g.y + 80);
  await sleep(100);
  expect(JSON.stringify(await page.evaluate('__mock.windowSize')) === '[1160,720]', 'window size ' + JSON.stringify(await page.evaluate('__mock.windowSize')));
});

check('functions that never answer do not break the page', {
  hash: 'silent=getParameterObjects,getParamNormalized,getKnobReset,getUiSize,listPresetsByCategory,getCurrentPreset,getQzMeters,getUpdateCheckResult,getMonitor,getDisplayMode,getPluginVersion&unbound=subscribeParameter'
}, async (page) => {
  await sleep(2500);
  expect(page.log.exceptions.length === 0, 'exceptions: ' + page.log.exceptions.join(' | '));
  await page.evaluate('__mock.hostSet(100, 0.8)');
  await drag(page, dial(100), 40);
  expect((await edits(page, 100))[0] === 'begin', 'drag did not edit');
  const c = await centre(page, dial(103));
  await page.evaluate('__mock.params[103].value = 0.9');
  await page.mouse('mousePressed', c.x, c.y, { clickCount: 2 });
  await page.mouse('mouseReleased', c.x, c.y, { clickCount: 2 });
  await sleep(700);
  expect(Math.abs((await value(page, 103)) - 0.5) < 1e-9, 'reset without an answer went to ' + (await value(page, 103)));
  expect((await calls(page, 'getQzMeters')).length === 1, 'a second meter call while one is pending');
});

check('the update prompt shows release notes as text and opens the link', { hash: 'update' }, async (page) => {
  await sleep(400);
  const r = await page.evaluate(`({ hidden: document.getElementById('update-bar').hidden,
    notes: document.getElementById('update-notes').textContent, tags: document.querySelectorAll('#update-bar b').length })`);
  expect(!r.hidden, 'update bar hidden');
  expect(r.notes.includes('<b>fixes</b>') && r.tags === 1, 'notes not plain text: ' + JSON.stringify(r));
  await click(page, '#update-download');
  await sleep(50);
  expect((await page.evaluate('__mock.opened')) === 'https://example.invalid/varnossqz/download', 'download link not opened');
  await click(page, '#update-skip');
  await sleep(50);
  expect((await page.evaluate('__mock.skipped')) === '1.2.0', 'skip sent ' + (await page.evaluate('__mock.skipped')));
  expect(await page.evaluate(`document.getElementById('update-bar').hidden`), 'bar stays after skip');
});

check('save as checks the name, reports a refused save and loads move every control', { hash: 'demo' }, async (page) => {
  await sleep(400);
  const tryName = async (name) => {
    await click(page, '#preset-save');
    await sleep(50);
    await page.evaluate(`(() => { const i = document.querySelector('.dialog input'); i.value = ${JSON.stringify(name)};
      i.dispatchEvent(new Event('input')); })()`);
    return page.evaluate(`({ disabled: document.querySelectorAll('.dialog-actions button')[1].disabled,
      message: document.querySelector('.dialog-message').textContent })`);
  };
  for (const bad of ['Live/CON.txt', 'a//b', '../x', 'a\\b', 'C:x', '/a']) {
    const r = await tryName(bad);
    expect(r.disabled && r.message, 'name ' + bad + ' was not refused: ' + JSON.stringify(r));
    await key(page, 'Escape', 'Escape', 27);
  }
  const ok = await tryName('Live/Big Kick');
  expect(!ok.disabled, 'a good name was refused: ' + ok.message);
  await page.evaluate(`document.querySelectorAll('.dialog-actions button')[1].click()`);
  await sleep(100);
  expect(JSON.stringify(await calls(page, 'savePresetByName')) === '[["Live/Big Kick"]]', 'save call ' + JSON.stringify(await calls(page, 'savePresetByName')));
  expect((await page.evaluate(`document.getElementById('preset-label').textContent`)) === 'LiveBig Kick', 'label after save');
  // Load a preset: every control follows.
  await page.evaluate(`__mock.store['Drums/Test'] = Object.assign({}, __mock.store['Drums/Kick Click'], {100: 0.25, 2075: 0.9})`);
  await page.evaluate(`QZ.presets.refresh().then(() => QZ.presets.load('Drums/Test'))`);
  await sleep(200);
  const shown = await page.evaluate(`[100, 2075].map(id => Number(document.querySelector('[data-param-id="' + id + '"] .knob-dial').getAttribute('aria-valuenow')))`);
  expect(shown[0] === 0.25 && shown[1] === 0.9, 'controls after load ' + shown);
  // Delete asks in the page first.
  await click(page, '#preset-delete');
  await sleep(50);
  expect((await calls(page, 'deletePresetByName')).length === 0, 'deleted without asking');
  await page.evaluate(`document.querySelectorAll('.dialog-actions button')[1].click()`);
  await sleep(100);
  expect(JSON.stringify(await calls(page, 'deletePresetByName')) === '[["Drums/Test"]]', 'delete call');
});

check('a save the store refuses is reported in the dialog', { hash: 'savefail' }, async (page) => {
  await sleep(300);
  await click(page, '#preset-save');
  await sleep(50);
  await page.evaluate(`(() => { const i = document.querySelector('.dialog input'); i.value = 'Mine'; i.dispatchEvent(new Event('input'));
    document.querySelectorAll('.dialog-actions button')[1].click(); })()`);
  await sleep(150);
  const r = await page.evaluate(`({ open: !!document.querySelector('.dialog'), message: document.querySelector('.dialog-message').textContent })`);
  expect(r.open && /could not be saved/.test(r.message), 'refused save: ' + JSON.stringify(r));
});

(async () => {
  const filter = process.argv[2] || '';
  let browser;
  try {
    browser = await launch();
  } catch (e) {
    console.error('FAIL: ' + e.message);
    process.exit(1);
  }
  let failed = 0;
  for (const c of checks.filter((x) => x.name.includes(filter))) {
    let page;
    try {
      page = await openPage(browser, c.opts);
      await c.fn(page);
      console.log('ok    ' + c.name);
    } catch (e) {
      failed++;
      console.log('FAIL  ' + c.name + ': ' + e.message);
    }
  }
  await browser.close();
  console.log(failed ? failed + ' failed' : 'all passed');
  process.exit(failed ? 1 : 0);
})();
