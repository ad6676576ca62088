// Builds the editor, follows the host's parameter changes and polls the meters.
'use strict';
var QZ = window.QZ || (window.QZ = {});

(function () {
  var P = QZ.params, C = QZ.controls;
  var bandMeters = [];
  var BAND_NAMES = { 2: ['Low', 'High'], 3: ['Low', 'Mid', 'High'], 4: ['Low', 'Low mid', 'High mid', 'High'] };

  // The host pushes every change of a subscribed parameter here.
  window.notifyParameterChange = function (obj) {
    if (!obj || typeof obj !== 'object' || !obj.info) return;
    var id = obj.info.id, n = obj.normalized;
    if (!P.get(id) || typeof n !== 'number' || !isFinite(n)) return;
    // During the page's own edit the echoes of earlier steps would pull the control back.
    if (QZ.edit.isOpen(id)) return;
    QZ.edit.local(id, n);
  };

  function buildBands() {
    var holder = document.getElementById('bands');
    for (var b = 0; b < 4; b++) {
      var strip = C.el('div', 'band', holder);
      strip.setAttribute('data-band', b);
      var head = C.el('div', 'band-head', strip);
      C.el('span', 'band-name', head);
      C.el('span', 'band-range', head);
      var knobs = C.el('div', 'band-knobs', strip);
      for (var k = 0; k < 4; k++) {
        var host = C.el('div', 'ctl', knobs);
        host.setAttribute('data-knob', 2000 + 24 * b + k);
        host.setAttribute('data-size', 'xs');
      }
      var canvas = C.el('canvas', 'band-meter', strip);
      canvas.title = 'Band ' + (b + 1) + ' boost and cut';
      bandMeters.push(new QZ.BandMeter(canvas));
    }
  }

  function buildControls() {
    document.querySelectorAll('[data-knob]').forEach(function (host) {
      var p = P.get(Number(host.getAttribute('data-knob')));
      QZ.views[p.id] = C.knob(host, p);
    });
    document.querySelectorAll('[data-list]').forEach(function (host) {
      var p = P.get(Number(host.getAttribute('data-list')));
      QZ.views[p.id] = C.segmented(host, p);
    });
    document.querySelectorAll('[data-toggle]').forEach(function (host) {
      var p = P.get(Number(host.getAttribute('data-toggle')));
      QZ.views[p.id] = C.toggle(host, p);
    });
    QZ.views[1] = C.power(document.getElementById('bypass'), P.get(1));
  }

  function value(id) { return P.get(id).value; }
  function plainText(id) { return P.format(P.get(id), value(id)); }

  // Sections that are off look off.
  function dim() {
    var mbOn = P.isOn(value(1000));
    var bands = 2 + Math.min(Math.floor(3 * P.clamp01(value(1001))), 2);
    var inactive = {
      mb: !mbOn,
      xo2: bands < 3,
      xo3: bands < 4,
      spectral: !P.isOn(value(1100)),
      clip: P.listIndex(P.get(109), value(109)) === 0,
      detfilter: P.listIndex(P.get(300), value(300)) === 0,
      scopefull: P.listIndex(P.get(303), value(303)) === 0
    };
    document.querySelectorAll('[data-dim],[data-dimbox]').forEach(function (e) {
      var tokens = (e.getAttribute('data-dim') || e.getAttribute('data-dimbox')).split(' ');
      e.classList.toggle('dim', tokens.some(function (t) { return inactive[t]; }));
    });
    var xo = [1003, 1004, 1005].map(function (id) { return P.toPlain(P.get(id), value(id)); });
    var edges = [20].concat(xo.slice(0, bands - 1)).concat([20000]);
    document.querySelectorAll('.band').forEach(function (strip, b) {
      var active = b < bands;
      strip.classList.toggle('dim', !mbOn || !active);
      strip.classList.toggle('unused', !active);
      strip.querySelector('.band-name').textContent = active ? BAND_NAMES[bands][b] : 'Band ' + (b + 1);
      strip.querySelector('.band-range').textContent = active ? hz(edges[b]) + '\u2013' + hz(edges[b + 1]) + ' Hz' : 'not in use';
    });
    document.getElementById('led-mb').classList.toggle('on', mbOn);
    document.getElementById('led-spectral').classList.toggle('on', !inactive.spectral);
    document.getElementById('led-clip').classList.toggle('on', !inactive.clip);
    document.body.classList.toggle('bypassed', P.isOn(value(1)));
  }
  function hz(x) { return x >= 1000 ? (x / 1000).toFixed(x >= 10000 ? 0 : 1) + 'k' : Math.round(x) + ''; }

  function tabs() {
    var buttons = document.querySelectorAll('.tab');
    buttons.forEach(function (b) {
      b.addEventListener('click', function () {
        buttons.forEach(function (o) { o.classList.toggle('active', o === b); });
        document.querySelectorAll('.tab-body').forEach(function (body) {
          body.hidden = body.getAttribute('data-body') !== b.getAttribute('data-tab');
        });
        redraw();
      });
    });
  }

  function modes() {
    var monitor = C.choice(document.getElementById('monitor'), ['Out', 'Listen', 'Delta'],
      ['Processed output', 'Listen to the detection signal', 'Processed minus dry: what the shaper adds or removes'],
      function (i) {
        select(i);
        QZ.bridge.ask('setMonitor', [i], 1500, null).then(function (m) { if (typeof m === 'number') select(m); });
      });
    function select(i) { monitor(i); document.body.classList.toggle('monitoring', i !== 0); }
    select(0);
    QZ.bridge.ask('getMonitor', [], 1500, null).then(function (m) { if (typeof m === 'number') select(m); });

    var display = C.choice(document.getElementById('display-mode'), ['Wave', 'Hit'],
      ['Waveform history as the large display', 'Last hit as the large display'],
      function (i) {
        show(i);
        QZ.bridge.ask('setDisplayMode', [i], 1500, null).then(function (m) { if (typeof m === 'number') show(m); });
      });
    function show(i) {
      display(i);
      document.getElementById('displays').classList.toggle('hit-first', i === 1);
      redraw();
    }
    show(0);
    QZ.bridge.ask('getDisplayMode', [], 1500, null).then(function (m) { if (typeof m === 'number') show(m); });
  }

  // Every value from the controller at once: at start and after a preset load.
  function readAll() {
    var ids = P.ids();
    return QZ.bridge.ask('getParameterObjects', [ids], 2000, null).then(function (objs) {
      if (Array.isArray(objs)) {
        ids.forEach(function (id) {
          var o = objs[id];
          if (!o || typeof o !== 'object') return;
          var p = P.get(id);
          P.refine(p, o);
          if (typeof o.normalized === 'number' && isFinite(o.normalized)) QZ.edit.local(id, o.normalized);
          else if (QZ.views[id]) QZ.views[id].render();
        });
        document.querySelectorAll('[data-param-id]').forEach(function (e) {
          var p = P.get(Number(e.getAttribute('data-param-id')));
          if (p && e.id !== 'bypass') e.title = p.title + ': ' + P.rangeText(p);
        });
        return;
      }
      // No objects: ask value by value.
      return Promise.all(ids.map(function (id) {
        return QZ.bridge.ask('getParamNormalized', [id], 1500, null).then(function (n) {
          if (typeof n === 'number' && isFinite(n)) QZ.edit.local(id, n);
        });
      }));
    });
  }

  // Meters: one call at a time, about 30 a second, none while the editor is hidden.
  var last = 0, inFlight = false, lastDraw = 0, latencyText = '', dirty = true;
  function applyMeters(m, dt) {
    if (!m || typeof m !== 'object') return;
    var z = function (a) { return Array.isArray(a) && a.length >= 2 ? [num(a[0], -200), num(a[1], -200)] : [-200, -200]; };
    var mm = { in: z(m.in), out: z(m.out), boost: num(m.boost, 0), cut: num(m.cut, 0), clip: num(m.clip, 0),
               det: num(m.det, -200), flags: num(m.flags, 0) };
    QZ.meters.update(mm, dt);
    QZ.history.push(m);
    if (m.hit) QZ.hitscope.take(m.hit);
    var mb = m.mb || {};
    for (var b = 0; b < 4; b++) {
      bandMeters[b].update(num((mb.boost || [])[b], 0), num((mb.cut || [])[b], 0), dt);
    }
    QZ.spectrum.update(m.spec, dt);
    if (typeof m.lat === 'number' && typeof m.fs === 'number' && m.fs > 0) {
      var t = 'Latency ' + m.lat + ' smp \u00b7 ' + (1000 * m.lat / m.fs).toFixed(2) + ' ms';
      if (t !== latencyText) { latencyText = t; document.getElementById('latency').textContent = t; }
    }
  }
  function num(x, d) { return typeof x === 'number' && isFinite(x) ? x : d; }

  function drawAll() {
    QZ.meters.draw();
    QZ.history.draw();
    QZ.hitscope.draw();
    bandMeters.forEach(function (bm) { if (bm.surface.canvas.offsetParent) bm.draw(); });
    if (document.getElementById('spectrum').offsetParent) QZ.spectrum.draw();
  }

  function frame(now) {
    requestAnimationFrame(frame);
    if (document.hidden) return;
    if (!inFlight && now - last >= 33 && QZ.bridge.has('getQzMeters')) {
      var dt = Math.min(0.25, last ? (now - last) / 1000 : 0.033);
      last = now;
      inFlight = true;
      QZ.bridge.send('getQzMeters', []).then(function (m) {
        inFlight = false;
        applyMeters(m, dt);
        dirty = true;
      }, function () { inFlight = false; });
    }
    // Draw when something changed, at most once a frame.
    if (dirty && now - lastDraw >= 16) { lastDraw = now; dirty = false; drawAll(); }
  }
  function redraw() { dirty = true; }

  function start() {
    buildBands();
    buildControls();
    tabs();
    QZ.meters.init(document.getElementById('meter-canvas'));
    QZ.history.init(document.getElementById('history'));
    QZ.hitscope.init(document.getElementById('hitscope'), document.getElementById('hit-info'));
    QZ.spectrum.init(document.getElementById('spectrum'));
    QZ.edit.onChange(dim);
    dim();
    modes();
    QZ.keys.init();
    QZ.update.init();
    QZ.size.init();
    QZ.presets.init(readAll);
    P.ids().forEach(function (id) { QZ.bridge.send('subscribeParameter', [id]); });
    readAll().then(function () { document.body.classList.add('ready'); });
    window.addEventListener('resize', redraw);
    QZ.edit.onChange(redraw);
    document.getElementById('meter-canvas').addEventListener('click', redraw);
    requestAnimationFrame(frame);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
