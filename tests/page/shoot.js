// Screenshots of the page with the mock bridge feeding drum meters (a development tool).
// node tests/page/shoot.js OUT.png [width height scale] [fragment] [script to run before]
'use strict';
const { launch, openPage, sleep } = require('./cdp');

(async () => {
  const [file, w, h, sc, hash, script] = process.argv.slice(2);
  const browser = await launch();
  try {
    const page = await openPage(browser, { width: Number(w) || 1040, height: Number(h) || 640, scale: Number(sc) || 1, hash: hash || '' });
    await sleep(300);
    if (script) await page.evaluate(script);
    await sleep(2600);
    await page.screenshot(file || 'page.png');
    const problems = page.log.console.concat(page.log.exceptions, page.log.failed);
    if (problems.length) console.log('problems:\n' + problems.join('\n'));
  } finally {
    await browser.close();
  }
})().catch((e) => { console.error(e.message); process.exit(1); });
