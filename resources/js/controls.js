// Controls for the parameters: knobs, segmented lists and switches, and the edit gesture that
// tells the host about a change (begin, perform, end) while the controller's own value follows.
'use strict';
var QZ = window.QZ || (window.QZ = {});

QZ.edit = (function () {
  var open = {};
  var listeners = [];

  // The page's own copy follows at once, so the control never waits on the host.
  function local(id, n) {
    var p = QZ.params.get(id);
    if (!p) return;
    n = QZ.params.clamp01(n);
    p.value = n;
    var v = QZ.views[id];
    if (v) v.render();
    listeners.forEach(function (fn) { fn(id, n); });
  }

  function begin(id) {
    if (open[id]) return;
    open[id] = true;
    QZ.bridge.send('beginEdit', [id]);
  }
  function perform(id, n) {
    n = QZ.params.clamp01(n);
    local(id, n);
    QZ.bridge.send('performEdit', [id, n]);
    QZ.bridge.send('setParamNormalized', [id, n]);
  }
  function end(id) {
    if (!open[id]) return;
    open[id] = false;
    QZ.bridge.send('endEdit', [id]);
  }
  // One complete change: a click on a list entry or a switch, a typed value, a reset.
  function set(id, n) {
    var wasOpen = open[id];
    begin(id);
    perform(id, n);
    if (!wasOpen) end(id);
  }
  function isOpen(id) { return !!open[id]; }
  function onChange(fn) { listeners.push(fn); }

  return { local: local, begin: begin, perform: perform, end: end, set: set, isOpen: isOpen, onChange: onChange };
})();

QZ.views = {};

QZ.controls = (function () {
  var SVG = 'http://www.w3.org/2000/svg';
  var START = -135, SWEEP = 270;

  function el(tag, cls, parent) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (parent) parent.appendChild(e);
    return e;
  }
  function svgEl(tag, attrs, parent) {
    var e = document.createElementNS(SVG, tag);
    for (var k in attrs) e.setAttribute(k, attrs[k]);
    if (parent) parent.appendChild(e);
    return e;
  }
  function polar(cx, cy, r, deg) {
    var a = (deg - 90) * Math.PI / 180;
    return [cx + r * Math.cos(a), cy + r * Math.sin(a)];
  }
  function arc(cx, cy, r, a0, a1) {
    if (Math.abs(a1 - a0) < 0.01) return '';
    var lo = Math.min(a0, a1), hi = Math.max(a0, a1);
    var p0 = polar(cx, cy, r, lo), p1 = polar(cx, cy, r, hi);
    var large = hi - lo > 180 ? 1 : 0;
    return 'M' + p0[0].toFixed(2) + ' ' + p0[1].toFixed(2) + 'A' + r + ' ' + r + ' 0 ' + large +
           ' 1 ' + p1[0].toFixed(2) + ' ' + p1[1].toFixed(2);
  }

  function tooltip(p) {
    return p.title + ': ' + QZ.params.rangeText(p);
  }

  // A value the user asked for by double-click: the preset's value, else the default.
  function resetValue(p) {
    return QZ.bridge.ask('getKnobReset', [p.id], 400, null).then(function (x) {
      return (typeof x === 'number' && x >= 0 && x <= 1) ? x : p.def;
    });
  }

  // Groups wheel turns and key presses into one edit that ends when they pause.
  function idleGesture(id) {
    var timer = 0;
    return function () {
      QZ.edit.begin(id);
      clearTimeout(timer);
      timer = setTimeout(function () { QZ.edit.end(id); }, 450);
    };
  }

  function knob(host, p) {
    var size = host.getAttribute('data-size') || 'small';
    host.classList.add('knob', 'knob-' + size);
    host.setAttribute('data-param-id', p.id);
    host.title = tooltip(p);
    var label = el('div', 'knob-label', host);
    label.textContent = p.label;
    var dial = svgEl('svg', { viewBox: '0 0 100 100', class: 'knob-dial', tabindex: '0', role: 'slider',
                              'aria-label': p.title }, host);
    svgEl('path', { d: arc(50, 50, 42, START, START + SWEEP), class: 'knob-track' }, dial);
    var fill = svgEl('path', { d: '', class: 'knob-fill' }, dial);
    svgEl('circle', { cx: 50, cy: 50, r: 32, class: 'knob-body' }, dial);
    svgEl('circle', { cx: 50, cy: 50, r: 32, class: 'knob-rim' }, dial);
    var pointer = svgEl('line', { x1: 50, y1: 50, x2: 50, y2: 24, class: 'knob-pointer' }, dial);
    var value = el('input', 'knob-value', host);
    value.type = 'text';
    value.spellcheck = false;
    value.setAttribute('aria-label', p.title + ' value');

    var editing = false;
    function render() {
      var n = p.value;
      var a = START + SWEEP * n;
      var origin = p.bipolar ? 0 : START;
      fill.setAttribute('d', arc(50, 50, 42, origin, a));
      fill.classList.toggle('cut', p.bipolar && n < 0.5);
      var tip = polar(50, 50, 27, a), base = polar(50, 50, 12, a);
      pointer.setAttribute('x1', base[0].toFixed(2));
      pointer.setAttribute('y1', base[1].toFixed(2));
      pointer.setAttribute('x2', tip[0].toFixed(2));
      pointer.setAttribute('y2', tip[1].toFixed(2));
      dial.setAttribute('aria-valuenow', n.toFixed(4));
      dial.setAttribute('aria-valuetext', QZ.params.format(p, n));
      if (!editing) value.value = QZ.params.format(p, n);
    }

    // Vertical drag; Shift for fine steps. The edit begins with the first movement so that a
    // plain click or a double-click does not send an empty edit.
    var drag = null;
    dial.addEventListener('pointerdown', function (e) {
      if (e.button !== 0) return;
      e.preventDefault();
      dial.focus({ preventScroll: true });
      try { dial.setPointerCapture(e.pointerId); } catch (err) { /* synthetic pointer */ }
      drag = { y: e.clientY, n: p.value, moved: false, id: e.pointerId };
      host.classList.add('dragging');
    });
    dial.addEventListener('pointermove', function (e) {
      if (!drag) return;
      var dy = drag.y - e.clientY;
      drag.y = e.clientY;
      if (dy === 0) return;
      var n = QZ.params.clamp01(drag.n + dy / (e.shiftKey ? 1500 : 180));
      drag.n = n;
      if (!drag.moved) { drag.moved = true; QZ.edit.begin(p.id); }
      QZ.edit.perform(p.id, n);
    });
    function finish() {
      if (!drag) return;
      if (drag.moved) QZ.edit.end(p.id);
      drag = null;
      host.classList.remove('dragging');
    }
    dial.addEventListener('pointerup', finish);
    dial.addEventListener('pointercancel', finish);
    dial.addEventListener('lostpointercapture', finish);

    dial.addEventListener('dblclick', function (e) {
      e.preventDefault();
      resetValue(p).then(function (n) { QZ.edit.set(p.id, n); });
    });

    var wheelGesture = idleGesture(p.id);
    dial.addEventListener('wheel', function (e) {
      e.preventDefault();
      if (!e.deltaY) return;
      wheelGesture();
      var step = e.shiftKey ? 0.002 : 0.02;
      QZ.edit.perform(p.id, p.value + (e.deltaY < 0 ? step : -step));
    }, { passive: false });

    var keyGesture = idleGesture(p.id);
    dial.addEventListener('keydown', function (e) {
      var fine = e.shiftKey ? 0.1 : 1, n = null;
      switch (e.key) {
        case 'ArrowUp': case 'ArrowRight': n = p.value + 0.01 * fine; break;
        case 'ArrowDown': case 'ArrowLeft': n = p.value - 0.01 * fine; break;
        case 'PageUp': n = p.value + 0.1; break;
        case 'PageDown': n = p.value - 0.1; break;
        case 'Home': n = 0; break;
        case 'End': n = 1; break;
        case 'Enter': value.focus(); e.preventDefault(); e.qzUsed = true; return;
        default: return;
      }
      e.preventDefault();
      e.qzUsed = true;
      keyGesture();
      QZ.edit.perform(p.id, n);
    });

    // The value text is also a field to type a value into.
    var typedFrom = '';
    value.addEventListener('focus', function () {
      editing = true;
      // The number alone, with the unit only where it is scaled (kHz, s).
      var parts = QZ.params.formatParts(p, p.value);
      typedFrom = parts.num.replace('\u2212', '-') + (parts.unit && parts.unit !== p.unit ? ' ' + parts.unit : '');
      value.value = typedFrom;
      value.select();
    });
    function commit() {
      editing = false;
      var n = value.value.trim() === typedFrom ? null : QZ.params.parse(p, value.value);
      if (n !== null && Math.abs(n - p.value) > 1e-12) QZ.edit.set(p.id, n);
      render();
    }
    value.addEventListener('keydown', function (e) {
      e.qzUsed = true;
      if (e.key === 'Enter') { commit(); value.blur(); e.preventDefault(); }
      else if (e.key === 'Escape') { editing = false; render(); value.blur(); e.preventDefault(); }
    });
    value.addEventListener('blur', function () { if (editing) commit(); });

    var view = { render: render, element: host };
    render();
    return view;
  }

  function segmented(host, p, labels) {
    host.classList.add('seg', 'param-seg');
    host.setAttribute('data-param-id', p.id);
    host.setAttribute('role', 'radiogroup');
    host.title = tooltip(p);
    var buttons = p.entries.map(function (entry, i) {
      var b = el('button', 'seg-btn', host);
      b.textContent = labels ? labels[i] : entry;
      b.setAttribute('role', 'radio');
      b.addEventListener('click', function () { QZ.edit.set(p.id, QZ.params.indexToNorm(p, i)); });
      return b;
    });
    host.addEventListener('wheel', function (e) {
      e.preventDefault();
      var i = QZ.params.listIndex(p, p.value) + (e.deltaY > 0 ? 1 : -1);
      if (i >= 0 && i < p.entries.length) QZ.edit.set(p.id, QZ.params.indexToNorm(p, i));
    }, { passive: false });
    function render() {
      var sel = QZ.params.listIndex(p, p.value);
      buttons.forEach(function (b, i) {
        b.classList.toggle('on', i === sel);
        b.setAttribute('aria-checked', i === sel ? 'true' : 'false');
      });
    }
    render();
    return { render: render, element: host };
  }

  function toggle(host, p) {
    host.classList.add('toggle');
    host.setAttribute('data-param-id', p.id);
    host.setAttribute('role', 'switch');
    host.setAttribute('tabindex', '0');
    host.title = tooltip(p);
    var sw = el('span', 'switch', host);
    el('span', 'switch-knob', sw);
    var label = el('span', 'toggle-label', host);
    label.textContent = p.label;
    function flip() { QZ.edit.set(p.id, QZ.params.isOn(p.value) ? 0 : 1); }
    host.addEventListener('click', flip);
    host.addEventListener('keydown', function (e) {
      if (e.key === 'Enter') { e.preventDefault(); e.qzUsed = true; flip(); }
    });
    function render() {
      var on = QZ.params.isOn(p.value);
      host.classList.toggle('on', on);
      host.setAttribute('aria-checked', on ? 'true' : 'false');
    }
    render();
    return { render: render, element: host };
  }

  // The header's bypass button.
  function power(button, p) {
    button.title = tooltip(p);
    button.innerHTML = '<svg viewBox="0 0 24 24"><path d="M12 3v8"/><path d="M6.3 6.8a8 8 0 1 0 11.4 0"/></svg>';
    button.addEventListener('click', function () { QZ.edit.set(p.id, QZ.params.isOn(p.value) ? 0 : 1); });
    function render() {
      var on = QZ.params.isOn(p.value);
      button.classList.toggle('bypassed', on);
      button.setAttribute('aria-pressed', on ? 'true' : 'false');
      button.title = on ? 'Bypassed: click to process' : 'Processing: click to bypass';
    }
    render();
    return { render: render, element: button };
  }

  // A selector that is not a parameter (monitor mode, display mode).
  function choice(host, labels, titles, onPick) {
    var buttons = labels.map(function (text, i) {
      var b = el('button', 'seg-btn', host);
      b.textContent = text;
      if (titles) b.title = titles[i];
      b.addEventListener('click', function () { onPick(i); });
      return b;
    });
    return function select(i) {
      buttons.forEach(function (b, k) { b.classList.toggle('on', k === i); });
    };
  }

  return { knob: knob, segmented: segmented, toggle: toggle, power: power, choice: choice, el: el };
})();
