// Editor size: the size menu (Auto and the preset scales) and the resize grip.
'use strict';
var QZ = window.QZ || (window.QZ = {});

QZ.size = (function () {
  var ui = QZ.ui;
  var info = null;

  function pct(x) { return Math.round(x * 100) + '%'; }

  function render() {
    var labelEl = document.getElementById('size-label');
    var grip = document.getElementById('resize-grip');
    if (!info) { labelEl.textContent = '\u2014'; grip.hidden = true; return; }
    labelEl.textContent = (info.mode === 'auto' ? 'Auto ' : '') + pct(info.scale);
    grip.hidden = info.resizable !== true;
  }

  function refresh() {
    return QZ.bridge.ask('getUiSize', [], 1500, null).then(function (r) {
      if (r && typeof r === 'object' && typeof r.scale === 'number') info = r;
      render();
      return info;
    });
  }

  function choose(value) {
    ui.closePopover();
    QZ.bridge.ask('setUiScale', [value], 3000, null).then(function (ok) {
      if (ok === false) ui.notice('The host did not allow the new size.', 'error');
      setTimeout(refresh, 50);
    });
  }

  function menu(anchor) {
    if (ui.popoverOpenFor(anchor)) { ui.closePopover(); return; }
    var box = ui.el('div', 'menu');
    if (!info) {
      ui.el('div', 'empty', box, 'The editor size cannot be changed here.');
      ui.popover(anchor, box, 'right');
      return;
    }
    var auto = ui.el('button', 'menu-item' + (info.mode === 'auto' ? ' on' : ''), box);
    ui.el('span', '', auto, 'Auto');
    ui.el('span', 'menu-note', auto, pct(typeof info.autoScale === 'number' ? Math.min(info.autoScale, info.fitScale || info.autoScale) : 1));
    auto.addEventListener('click', function () { choose('auto'); });
    ui.el('div', 'menu-sep', box);
    var presets = Array.isArray(info.presets) ? info.presets : [0.75, 1, 1.25, 1.5, 1.75, 2];
    presets.forEach(function (s) {
      if (typeof s !== 'number') return;
      var on = info.mode === 'fixed' && Math.abs(info.scale - s) < 0.005;
      var b = ui.el('button', 'menu-item' + (on ? ' on' : ''), box);
      ui.el('span', '', b, pct(s));
      if (typeof info.fitScale === 'number' && s > info.fitScale + 1e-9) ui.el('span', 'menu-note', b, 'larger than screen');
      b.addEventListener('click', function () { choose(s); });
    });
    ui.popover(anchor, box, 'right');
  }

  // Dragging the grip asks for a new logical size; one request at a time, the latest wins.
  function grip() {
    var g = document.getElementById('resize-grip');
    g.innerHTML = '<svg viewBox="0 0 12 12"><path d="M11 4L4 11M11 8L8 11"/></svg>';
    var drag = null, busy = false, want = null;
    function flush() {
      if (busy || !want) return;
      var w = want.w, h = want.h;
      want = null;
      busy = true;
      QZ.bridge.ask('setWindowSize', [w, h], 1000, null).then(function () {
        busy = false;
        flush();
      });
    }
    g.addEventListener('pointerdown', function (e) {
      if (e.button !== 0) return;
      e.preventDefault();
      try { g.setPointerCapture(e.pointerId); } catch (err) { /* synthetic pointer */ }
      drag = { x: e.clientX, y: e.clientY, w: window.innerWidth, h: window.innerHeight };
    });
    g.addEventListener('pointermove', function (e) {
      if (!drag) return;
      var minW = info && info.minWidth || 960, minH = info && info.minHeight || 580;
      var maxW = info && info.maxWidth || 3840, maxH = info && info.maxHeight || 2400;
      var w = Math.max(minW, Math.min(maxW, Math.round(drag.w + e.clientX - drag.x)));
      var h = Math.max(minH, Math.min(maxH, Math.round(drag.h + e.clientY - drag.y)));
      want = { w: w, h: h };
      flush();
    });
    function end() {
      if (!drag) return;
      drag = null;
      setTimeout(refresh, 100);
    }
    g.addEventListener('pointerup', end);
    g.addEventListener('lostpointercapture', end);
    g.addEventListener('dblclick', function () {
      QZ.bridge.ask('setWindowSize', [info && info.defaultWidth || 1040, info && info.defaultHeight || 640], 1000, null).then(refresh);
    });
  }

  function init() {
    var btn = document.getElementById('size-btn');
    btn.addEventListener('click', function () {
      refresh().then(function () { if (!ui.popoverOpenFor(btn)) menu(btn); });
    });
    grip();
    render();
    return refresh();
  }

  return { init: init, refresh: refresh };
})();
