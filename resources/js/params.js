// The automatable parameters: ids, titles, ranges, curves and how their values read. The page
// keeps its own copy so that it can draw and format without waiting on the host; the
// controller's parameter objects, when they answer, refine titles, limits and precision.
'use strict';
var QZ = window.QZ || (window.QZ = {});

QZ.params = (function () {
  function clamp01(n) {
    return n > 1 ? 1 : (n >= 0 ? n : 0);
  }
  function clampPlain(x, min, max) {
    return x > max ? max : (x >= min ? x : min);
  }

  var curves = {
    lin: {
      toPlain: function (n, p) { return p.min + (p.max - p.min) * clamp01(n); },
      toNorm: function (x, p) { return (clampPlain(x, p.min, p.max) - p.min) / (p.max - p.min); }
    },
    log: {
      toPlain: function (n, p) { return p.min * Math.pow(p.max / p.min, clamp01(n)); },
      toNorm: function (x, p) { return Math.log(clampPlain(x, p.min, p.max) / p.min) / Math.log(p.max / p.min); }
    }
  };

  function range(id, title, label, unit, min, max, def, prec, curve, extra) {
    var p = { id: id, title: title, label: label, unit: unit, kind: 'range', min: min, max: max,
              defPlain: def, prec: prec, curve: curve, bipolar: false };
    for (var k in extra) p[k] = extra[k];
    p.def = curves[curve].toNorm(def, p);
    return p;
  }
  function list(id, title, label, entries, defIndex) {
    return { id: id, title: title, label: label, kind: 'list', entries: entries,
             def: entries.length > 1 ? defIndex / (entries.length - 1) : 0 };
  }
  function toggle(id, title, label, on) {
    return { id: id, title: title, label: label, kind: 'switch', def: on ? 1 : 0 };
  }

  var table = [
    range(100, 'Attack', 'Attack', '%', -100, 100, 0, 0, 'lin', { bipolar: true, signed: true }),
    range(101, 'Sustain', 'Sustain', '%', -100, 100, 0, 0, 'lin', { bipolar: true, signed: true }),
    range(102, 'Attack Time', 'Attack Time', 'ms', 1, 50, 10, 1, 'log'),
    range(103, 'Sustain Time', 'Sustain Time', 'ms', 20, 2000, 200, 0, 'log'),
    range(104, 'Threshold', 'Threshold', 'dB', -80, 0, -80, 1, 'lin'),
    range(105, 'Lookahead', 'Lookahead', 'ms', 0, 5, 0, 2, 'lin'),
    toggle(106, 'Stereo Link', 'Stereo Link', true),
    range(107, 'Mix', 'Mix', '%', 0, 100, 100, 0, 'lin'),
    range(108, 'Output', 'Output', 'dB', -24, 24, 0, 1, 'lin', { bipolar: true, signed: true }),
    list(109, 'Clip', 'Clip', ['Off', 'Soft', 'Hard'], 1),
    range(110, 'Ceiling', 'Ceiling', 'dB', -24, 0, 0, 1, 'lin'),
    list(300, 'Detect Filter', 'Filter', ['Off', 'HP', 'LP', 'BP'], 0),
    range(301, 'Detect Freq', 'Freq', 'Hz', 20, 20000, 1000, 0, 'log'),
    range(302, 'Detect Q', 'Q', '', 0.5, 10, 1, 2, 'log'),
    list(303, 'Scope', 'Scope', ['Full', 'Band', 'High', 'Low'], 0),
    range(304, 'Scope Freq', 'Freq', 'Hz', 20, 20000, 4000, 0, 'log'),
    range(305, 'Scope Q', 'Q', '', 0.5, 10, 1, 2, 'log'),
    toggle(306, 'Scope Link', 'Scope Link', true),
    toggle(1, 'Bypass', 'Bypass', false),
    toggle(1000, 'Multiband', 'Multiband', false),
    list(1001, 'MB Bands', 'Bands', ['2', '3', '4'], 1),
    list(1002, 'MB Phase', 'Phase', ['Minimum', 'Linear'], 0),
    range(1003, 'MB Crossover 1', 'Split 1', 'Hz', 20, 20000, 200, 0, 'log'),
    range(1004, 'MB Crossover 2', 'Split 2', 'Hz', 20, 20000, 2000, 0, 'log'),
    range(1005, 'MB Crossover 3', 'Split 3', 'Hz', 20, 20000, 8000, 0, 'log')
  ];
  for (var b = 0; b < 4; b++) {
    var base = 2000 + 24 * b, n = b + 1;
    table.push(range(base, 'Band ' + n + ' Attack', 'Attack', '%', -100, 100, 0, 0, 'lin', { bipolar: true, signed: true, band: b }));
    table.push(range(base + 1, 'Band ' + n + ' Sustain', 'Sustain', '%', -100, 100, 0, 0, 'lin', { bipolar: true, signed: true, band: b }));
    table.push(range(base + 2, 'Band ' + n + ' Attack Time', 'Att Time', 'ms', 1, 50, 10, 1, 'log', { band: b }));
    table.push(range(base + 3, 'Band ' + n + ' Sustain Time', 'Sus Time', 'ms', 20, 2000, 200, 0, 'log', { band: b }));
  }
  table.push(toggle(1100, 'Spectral', 'Spectral', false));
  table.push(range(1101, 'Spectral Transient', 'Transient', 'dB', -24, 24, 0, 1, 'lin', { bipolar: true, signed: true }));
  table.push(range(1102, 'Spectral Tonal', 'Tonal', 'dB', -24, 24, 0, 1, 'lin', { bipolar: true, signed: true }));
  table.push(range(1103, 'Spectral Sensitivity', 'Sensitivity', 'dB', -12, 12, 0, 1, 'lin', { bipolar: true, signed: true }));
  table.push(list(1104, 'Spectral Quality', 'Quality', ['Fast', 'Normal', 'High'], 1));

  var byId = {};
  table.forEach(function (p) { p.value = p.def; byId[p.id] = p; });

  function get(id) { return byId[id]; }
  function ids() { return table.map(function (p) { return p.id; }); }

  function toPlain(p, n) { return curves[p.curve].toPlain(n, p); }
  function toNorm(p, x) { return clamp01(curves[p.curve].toNorm(x, p)); }

  function listIndex(p, n) {
    var count = p.entries.length;
    return Math.min(Math.floor(count * clamp01(n)), count - 1);
  }
  function indexToNorm(p, i) {
    var count = p.entries.length;
    return count < 2 ? 0 : Math.max(0, Math.min(i, count - 1)) / (count - 1);
  }
  function isOn(n) { return n >= 0.5; }

  var MINUS = '\u2212';

  // The number part of a value at the parameter's precision, and its unit.
  function formatParts(p, n) {
    if (p.kind === 'list') return { num: p.entries[listIndex(p, n)], unit: '' };
    if (p.kind === 'switch') return { num: isOn(n) ? 'On' : 'Off', unit: '' };
    var x = toPlain(p, n);
    var unit = p.unit, prec = p.prec;
    if (unit === 'Hz' && x >= 1000) {
      x = x / 1000; unit = 'kHz'; prec = 1;
    } else if (unit === 'ms' && x >= 1000) {
      x = x / 1000; unit = 's'; prec = 2;
    }
    var text = x.toFixed(prec);
    if (Number(text) === 0) text = (0).toFixed(prec);
    if (text.charAt(0) === '-') text = MINUS + text.slice(1);
    else if (p.signed && Number(text) > 0) text = '+' + text;
    return { num: text, unit: unit };
  }
  function format(p, n) {
    var f = formatParts(p, n);
    return f.unit ? f.num + ' ' + f.unit : f.num;
  }

  // A typed value: a number with an optional unit ("4k", "4 kHz", "-18 dB", "1.2 s", "40%").
  // Returns the normalized value, or null when the text holds no number.
  function parse(p, text) {
    if (p.kind !== 'range') return null;
    var s = String(text).trim().replace(/\u2212/g, '-').replace(',', '.').toLowerCase();
    var m = /^([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)\s*([a-z%]*)$/.exec(s);
    if (!m) return null;
    var x = parseFloat(m[1]);
    if (!isFinite(x)) return null;
    var suffix = m[2];
    if (p.unit === 'Hz' && (suffix === 'k' || suffix === 'khz')) x *= 1000;
    else if (p.unit === 'ms' && suffix === 's') x *= 1000;
    else if (suffix && suffix !== p.unit.toLowerCase() && !(p.unit === 'Hz' && suffix === 'hz')) return null;
    return toNorm(p, x);
  }

  function rangeText(p) {
    if (p.kind === 'list') return p.entries.join(' / ');
    if (p.kind === 'switch') return 'Off / On';
    return format(p, 0) + ' to ' + format(p, 1);
  }

  // The units string of a parameter object: 128 UTF-16 code units, zero-terminated.
  function unitsText(units) {
    if (!Array.isArray(units)) return null;
    var s = '';
    for (var i = 0; i < units.length && units[i]; i++) s += String.fromCharCode(units[i]);
    return s;
  }

  // Take what the controller says about a parameter over the page's own copy.
  function refine(p, obj) {
    if (!obj || typeof obj !== 'object' || !obj.info) return;
    if (typeof obj.info.title === 'string' && obj.info.title) p.title = obj.info.title;
    if (typeof obj.info.defaultNormalizedValue === 'number') p.def = clamp01(obj.info.defaultNormalizedValue);
    if (p.kind === 'range') {
      if (typeof obj.precision === 'number' && obj.precision >= 0 && obj.precision <= 6) p.prec = obj.precision;
      if (obj.isRangeParameter && typeof obj.min === 'number' && typeof obj.max === 'number' && obj.max > obj.min) {
        if (p.curve === 'lin' || obj.min > 0) { p.min = obj.min; p.max = obj.max; }
      }
      var u = unitsText(obj.info.units);
      if (u !== null) p.unit = u;
    }
  }

  return {
    table: table, get: get, ids: ids, toPlain: toPlain, toNorm: toNorm, clamp01: clamp01,
    listIndex: listIndex, indexToNorm: indexToNorm, isOn: isOn, format: format,
    formatParts: formatParts, parse: parse, rangeText: rangeText, refine: refine, unitsText: unitsText
  };
})();
