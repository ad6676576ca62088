// A stand-in for the plug-in's side of the script bridge, for working on the page and for its
// self-check without a host: the same page functions, answers of the same shapes, and drum
// meter data from a simulated transient shaper. Injected before the page's own scripts.
// Options come from the page address's fragment, e.g. index.html#update&silent=getUiSize.
(function () {
  'use strict';
  var opts = {};
  String(location.hash || '').replace(/^#/, '').split('&').forEach(function (kv) {
    if (!kv) return;
    var i = kv.indexOf('=');
    opts[i < 0 ? kv : kv.slice(0, i)] = i < 0 ? true : decodeURIComponent(kv.slice(i + 1));
  });
  var silent = String(opts.silent || '').split(',');   // bound but never answered
  var unbound = String(opts.unbound || '').split(','); // not bound at all

  var mock = window.__mock = { calls: [], inFlight: {}, maxInFlight: {}, edits: [], store: {}, opts: opts };

  // Parameters: id, title, units, min, max, default plain, precision, curve, or a list/switch.
  function R(id, title, units, min, max, def, prec, curve) { return { id: id, title: title, units: units, min: min, max: max, defPlain: def, prec: prec, curve: curve, steps: 0 }; }
  function L(id, title, n, defIndex) { return { id: id, title: title, units: '', steps: n - 1, def: n > 1 ? defIndex / (n - 1) : 0, list: true }; }
  function S(id, title, on) { return { id: id, title: title, units: '', steps: 1, def: on ? 1 : 0 }; }
  var rows = [
    R(100, 'Attack', '%', -100, 100, 0, 0, 'lin'), R(101, 'Sustain', '%', -100, 100, 0, 0, 'lin'),
    R(102, 'Attack Time', 'ms', 1, 50, 10, 1, 'log'), R(103, 'Sustain Time', 'ms', 20, 2000, 200, 0, 'log'),
    R(104, 'Threshold', 'dB', -80, 0, -80, 1, 'lin'), R(105, 'Lookahead', 'ms', 0, 5, 0, 2, 'lin'),
    S(106, 'Stereo Link', true), R(107, 'Mix', '%', 0, 100, 100, 0, 'lin'), R(108, 'Output', 'dB', -24, 24, 0, 1, 'lin'),
    L(109, 'Clip', 3, 1), R(110, 'Ceiling', 'dB', -24, 0, 0, 1, 'lin'), L(300, 'Detect Filter', 4, 0),
    R(301, 'Detect Freq', 'Hz', 20, 20000, 1000, 0, 'log'), R(302, 'Detect Q', '', 0.5, 10, 1, 2, 'log'),
    L(303, 'Scope', 4, 0), R(304, 'Scope Freq', 'Hz', 20, 20000, 4000, 0, 'log'), R(305, 'Scope Q', '', 0.5, 10, 1, 2, 'log'),
    S(306, 'Scope Link', true), S(1, 'Bypass', false),
    R(900, 'Attack Gain', 'dB', -24, 24, 0, 1, 'lin'), R(901, 'Sustain Gain', 'dB', -24, 24, 0, 1, 'lin'),
    R(902, 'Clip Reduction', 'dB', 0, 24, 0, 1, 'lin'),
    S(1000, 'Multiband', false), L(1001, 'MB Bands', 3, 1), L(1002, 'MB Phase', 2, 0),
    R(1003, 'MB Crossover 1', 'Hz', 20, 20000, 200, 0, 'log'), R(1004, 'MB Crossover 2', 'Hz', 20, 20000, 2000, 0, 'log'),
    R(1005, 'MB Crossover 3', 'Hz', 20, 20000, 8000, 0, 'log')
  ];
  for (var b = 0; b < 4; b++) {
    var base = 2000 + 24 * b;
    rows.push(R(base, 'Band ' + (b + 1) + ' Attack', '%', -100, 100, 0, 0, 'lin'));
    rows.push(R(base + 1, 'Band ' + (b + 1) + ' Sustain', '%', -100, 100, 0, 0, 'lin'));
    rows.push(R(base + 2, 'Band ' + (b + 1) + ' Attack Time', 'ms', 1, 50, 10, 1, 'log'));
    rows.push(R(base + 3, 'Band ' + (b + 1) + ' Sustain Time', 'ms', 20, 2000, 200, 0, 'log'));
  }
  rows.push(S(1100, 'Spectral', false), R(1101, 'Spectral Transient', 'dB', -24, 24, 0, 1, 'lin'),
            R(1102, 'Spectral Tonal', 'dB', -24, 24, 0, 1, 'lin'), R(1103, 'Spectral Sensitivity', 'dB', -12, 12, 0, 1, 'lin'),
            L(1104, 'Spectral Quality', 3, 1));
  var params = {};
  rows.forEach(function (r) {
    if (r.curve === 'lin') r.def = (r.defPlain - r.min) / (r.max - r.min);
    else if (r.curve === 'log') r.def = Math.log(r.defPlain / r.min) / Math.log(r.max / r.min);
    r.value = r.def;
    params[r.id] = r;
  });
  // A plausible drum-bus setting for looking at the page.
  if (opts.demo) {
    params[100].value = 0.73; params[101].value = 0.36; params[102].value = 0.52; params[103].value = 0.42;
    params[104].value = 0.6; params[107].value = 0.85; params[108].value = 0.47; params[105].value = 0.3;
    params[1001].value = 1; params[1000].value = opts.mb ? 1 : 0; params[1100].value = opts.spectral ? 1 : 0;
    params[2000].value = 0.7; params[2001].value = 0.4; params[2024].value = 0.62; params[2049].value = 0.3; params[2072].value = 0.8;
  }
  mock.params = params;
  mock.automatableIds = rows.filter(function (r) { return r.id < 900 || r.id >= 1000; }).map(function (r) { return r.id; });

  function plain(r, n) {
    return r.curve === 'log' ? r.min * Math.pow(r.max / r.min, n) : r.min + (r.max - r.min) * n;
  }
  function object(r) {
    var units = [];
    for (var i = 0; i < 128; i++) units.push(i < r.units.length ? r.units.charCodeAt(i) : 0);
    var o = {
      info: { defaultNormalizedValue: r.def, flags: r.id === 1 ? 65537 : (r.id >= 900 && r.id <= 902 ? 2 : (r.list ? 9 : 1)),
              id: r.id, shortTitle: '', stepCount: r.steps, title: r.title, units: units },
      isRangeParameter: !!r.curve, normalized: r.value, precision: r.prec || 0, unitID: 0
    };
    if (r.curve) { o.min = r.min; o.max = r.max; }
    return o;
  }

  var subscribed = {};
  function setValue(id, n) {
    var r = params[id];
    if (!r) return false;
    n = n > 1 ? 1 : (n >= 0 ? n : 0);
    if (n === r.value) return true;
    r.value = n;
    for (var k = 0; k < (subscribed[id] || 0); k++) {
      if (typeof window.notifyParameterChange === 'function') window.notifyParameterChange(object(r));
    }
    return true;
  }
  // A change made by the host (automation), for tests.
  mock.hostSet = function (id, n) { return setValue(id, n); };

  // Presets.
  var factory = {
    Drums: ['Drum Bus Punch', 'Kick Click', 'Kick Tighten', 'Room Punch', 'Room Push-Back', 'Snare Body', 'Snare Snap', 'Tom Punch', 'Tom Sustain Control'],
    General: ['Acoustic Guitar Soften', 'Bass Pluck', 'Default', 'Percussion Snap']
  };
  var store = mock.store;
  Object.keys(factory).forEach(function (c) {
    factory[c].forEach(function (n, i) {
      var v = {};
      mock.automatableIds.forEach(function (id) { if (id !== 1) v[id] = params[id].def; });
      v[100] = 0.5 + 0.04 * ((i % 5) + 1); v[101] = 0.5 - 0.03 * (i % 4); v[104] = 0.5 + 0.02 * i;
      store[c + '/' + n] = v;
    });
  });
  var current = { name: opts.demo ? 'Drums/Snare Snap' : '', values: {} };
  function list() {
    var loose = [], cats = {};
    Object.keys(store).forEach(function (name) {
      var i = name.indexOf('/');
      if (i < 0) loose.push(name);
      else if (name.indexOf('/', i + 1) < 0) (cats[name.slice(0, i)] = cats[name.slice(0, i)] || []).push(name.slice(i + 1)); // as the store lists them
    });
    var out = [];
    if (loose.length) out.push({ category: 'Custom', presets: loose.sort() });
    Object.keys(cats).sort().forEach(function (c) { out.push({ category: c, presets: cats[c].sort() }); });
    return out;
  }
  function validName(n) {
    if (!n || n[0] === '/' || n[n.length - 1] === '/' || n.indexOf('//') >= 0 || /[\\:\u0000]/.test(n)) return false;
    return !n.split('/').some(function (s) { return /^[. ]+$/.test(s); });
  }

  // Update check.
  var update = {
    checked: true, downloadUrl: opts.update ? 'https://example.invalid/varnossqz/download' : '',
    enabled: true, latestVersion: opts.update ? '1.2.0' : '', notes: opts.update ?
      'Faster spectral mode, a new Drum Bus preset category and <b>fixes</b> for the lookahead meter.' : '',
    show: !!opts.update, updateAvailable: !!opts.update
  };

  // Size.
  var size = { mode: 'auto', scale: Number(opts.scale) || 1, width: window.innerWidth || 1040, height: window.innerHeight || 640 };
  function uiSize() {
    return { autoScale: 1.0, defaultHeight: 640, defaultWidth: 1040, fitScale: 2.0, height: size.height, kind: 'reflow',
             maxHeight: Math.min(Math.floor(2400 / size.scale + 1e-9), 2400), maxWidth: Math.min(Math.floor(3840 / size.scale + 1e-9), 3840),
             minHeight: 580, minWidth: 960, mode: size.mode, presets: [0.75, 1.0, 1.25, 1.5, 1.75, 2.0],
             resizable: true, scale: size.scale, width: size.width };
  }

  // Drum meter data: a 120 BPM groove (kick on 1 and 3, snare on 2 and 4, hats on eighths)
  // through a simulated shaper that follows Attack, Sustain and Output.
  var t0 = performance.now(), sliceT = 0, hitId = 0, pendingHit = null;
  var beatMs = 500;
  function drumAt(ms) {
    var bar = ms % (4 * beatMs), lv = 0, onset = null;
    [[0, 'k'], [beatMs, 's'], [2 * beatMs, 'k'], [3 * beatMs, 's'], [2.5 * beatMs, 'k']].forEach(function (e) {
      var d = bar - e[0];
      if (d >= 0 && d < 400) {
        var a = e[1] === 'k' ? 0.85 * Math.exp(-d / 90) : 0.6 * Math.exp(-d / 60);
        lv = Math.max(lv, a * Math.min(1, d / 1.5 + 0.2));
        if (d < 1) onset = e[1];
      }
    });
    for (var hh = 0; hh < 8; hh++) {
      var dh = bar - hh * beatMs / 2;
      if (dh >= 0 && dh < 80) lv = Math.max(lv, 0.18 * Math.exp(-dh / 18));
    }
    return { level: lv + 0.004 * Math.random(), onset: onset };
  }
  function shaperGain(msSinceOnset) {
    var att = plain(params[100], params[100].value) / 100, sus = plain(params[101], params[101].value) / 100;
    var aT = plain(params[102], params[102].value), sT = plain(params[103], params[103].value);
    var g = 0;
    if (msSinceOnset >= 0) {
      g += 12 * att * Math.exp(-msSinceOnset / (aT * 1.4)) * Math.min(1, msSinceOnset / 0.8 + 0.3);
      g += 9 * sus * (1 - Math.exp(-msSinceOnset / (aT * 2))) * Math.exp(-msSinceOnset / (sT * 0.8));
    }
    return g;
  }
  var lastOnset = -1e9;
  function db(x) { return x > 1e-10 ? 20 * Math.log10(x) : -200; }
  function makeHit(kind) {
    var n = 610, pre = 10, o = { flags: [], gain: [], id: ++hitId, inMax: [], inMin: [], outMax: [], outMin: [],
                                   onsetDb: kind === 'k' ? -3.2 : -6.1, pointMs: 0.5, pre: pre,
                                   thrDb: plain(params[104], params[104].value) };
    var outGain = Math.pow(10, plain(params[108], params[108].value) / 20);
    for (var i = 0; i < n; i++) {
      var ms = (i - pre) * 0.5, a = 0;
      if (ms >= 0) a = kind === 'k' ? 0.85 * Math.exp(-ms / 90) * Math.min(1, ms / 1.5 + 0.2) : 0.6 * Math.exp(-ms / 60);
      var osc = kind === 'k' ? Math.abs(Math.sin(ms * 0.35)) * 0.7 + 0.3 : 0.55 + 0.45 * Math.random();
      var amp = a * osc + 0.003;
      var g = shaperGain(ms);
      var lin = Math.pow(10, g / 20) * outGain;
      o.inMax.push(amp); o.inMin.push(-amp * (0.9 + 0.1 * Math.random()));
      o.outMax.push(amp * lin); o.outMin.push(-amp * lin * 0.95);
      o.gain.push(g); o.flags.push(ms >= 0 && ms < 20 ? 1 : 2);
    }
    return o;
  }

  function meters() {
    var now = performance.now() - t0;
    var m = { boost: 0, clip: 0, cut: 0, det: -200, flags: 4 | 32, fresh: false, fs: 48000.0, hits: 0, in: [-200, -200],
              lat: Math.round(48 * plain(params[105], params[105].value)) + 4, mb: { bands: 0, boost: [0, 0, 0, 0], cut: [0, 0, 0, 0] },
              out: [-200, -200], sf: [], sgn: [], sgx: [], si: [], sliceSec: 0.001, so: [],
              spec: { s: [], t: [] } };
    var bypass = params[1].value >= 0.5;
    var outGain = plain(params[108], params[108].value);
    var mix = plain(params[107], params[107].value) / 100;
    var ceiling = plain(params[110], params[110].value);
    var clipOn = params[109].value > 0.25;
    if (!clipOn) m.flags &= ~4;
    if (bypass) m.flags |= 16;
    var end = Math.floor(now);
    if (end - sliceT > 200) sliceT = end - 200;
    var hitThisPoll = null;
    while (sliceT < end) {
      var d = drumAt(sliceT);
      if (d.onset && sliceT - lastOnset > 50) { lastOnset = sliceT; hitThisPoll = d.onset; m.hits++; }
      var g = bypass ? 0 : shaperGain(sliceT - lastOnset) * mix;
      var gx = Math.max(0, g), gn = Math.min(0, g);
      var inDb = db(d.level), outDb = inDb + (bypass ? 0 : g + outGain), clip = 0;
      if (clipOn && outDb > ceiling) { clip = outDb - ceiling; outDb = ceiling; }
      m.si.push(inDb); m.so.push(outDb); m.sgx.push(gx); m.sgn.push(gn);
      var f = (g > 1 ? 1 : 0) | (g < -1 ? 2 : 0) | (sliceT === lastOnset ? 4 : 0) | (clip > 0.05 ? 8 : 0);
      m.sf.push(f);
      m.in[0] = Math.max(m.in[0], inDb); m.in[1] = Math.max(m.in[1], inDb - 0.7);
      m.out[0] = Math.max(m.out[0], outDb); m.out[1] = Math.max(m.out[1], outDb - 0.7);
      m.boost = Math.max(m.boost, gx); m.cut = Math.min(m.cut, gn); m.clip = Math.max(m.clip, clip);
      if (clip > 0.05) m.flags |= 8;
      m.det = Math.max(m.det, inDb - 1.5);
      m.fresh = true;
      sliceT++;
    }
    if (hitThisPoll) pendingHit = { kind: hitThisPoll, at: now };
    if (pendingHit && now - pendingHit.at >= 305) { m.hit = makeHit(pendingHit.kind); pendingHit = null; }
    if (!m.hit && opts.hit && !mock.firstHitSent) { mock.firstHitSent = true; m.hit = makeHit('k'); }
    if (params[1000].value >= 0.5) {
      var bands = 2 + Math.min(Math.floor(3 * params[1001].value), 2);
      m.mb.bands = bands;
      m.flags |= 64;
      for (var bb = 0; bb < 4; bb++) {
        if (bb >= bands) continue;
        var pa = plain(params[2000 + 24 * bb], params[2000 + 24 * bb].value) / 100;
        var ps = plain(params[2001 + 24 * bb], params[2001 + 24 * bb].value) / 100;
        m.mb.boost[bb] = Math.max(0, 10 * pa, 8 * ps) * (m.boost > 0.5 ? 1 : 0.2);
        m.mb.cut[bb] = Math.min(0, 10 * pa, 8 * ps) * (m.boost > 0.5 ? 1 : 0.2);
      }
    }
    var spectralOn = params[1100].value >= 0.5;
    if (spectralOn) m.flags |= 256;
    for (var j = 0; j < 32; j++) {
      var tilt = -j * 1.1;
      m.spec.t.push(spectralOn ? Math.max(-120, m.in[0] - 12 + tilt + 6 * Math.random()) : -200);
      m.spec.s.push(spectralOn ? Math.max(-120, m.in[0] - 20 + tilt * 0.8 + 3 * Math.random()) : -200);
    }
    return m;
  }

  var monitor = 0, display = 0;
  var handlers = {
    getParameterObject: function (a) { var r = params[a[0]]; return r ? object(r) : null; },
    getParameterObjects: function (a) {
      var ids = Array.isArray(a[0]) ? a[0] : [a[0]], out = null;
      ids.forEach(function (id) {
        var r = params[id];
        if (!r) return;
        out = out || [];
        while (out.length <= id) out.push(null);
        out[id] = object(r);
      });
      return out;
    },
    subscribeParameter: function (a) { if (!params[a[0]]) return null; subscribed[a[0]] = (subscribed[a[0]] || 0) + 1; return true; },
    setParamNormalized: function (a) { return setValue(a[0], a[1]); },
    normalizedParamToPlain: function (a) { var r = params[a[0]]; return r && r.curve ? plain(r, a[1]) : a[1]; },
    getParamNormalized: function (a) { var r = params[a[0]]; return r ? r.value : 0; },
    beginEdit: function (a) { mock.edits.push(['begin', a[0]]); return !!params[a[0]]; },
    performEdit: function (a) { mock.edits.push(['perform', a[0], a[1]]); return !!params[a[0]]; },
    endEdit: function (a) { mock.edits.push(['end', a[0]]); return !!params[a[0]]; },
    getParameterCount: function () { return rows.length; },
    getSelectedUnit: function () { return 0; },
    selectUnit: function () { return 0; },
    sendMessage: function () { return true; },
    getQzMeters: meters,
    setMonitor: function (a) { monitor = (a[0] === 1 || a[0] === 2) ? a[0] : 0; return monitor; },
    getMonitor: function () { return monitor; },
    getDisplayMode: function () { return display; },
    setDisplayMode: function (a) { display = a[0] === 1 ? 1 : 0; return display; },
    getPluginVersion: function () { return '1.1.0.0'; },
    openExternalUrl: function (a) { mock.opened = a[0]; return typeof a[0] === 'string' && /^https?:\/\//.test(a[0]); },
    getUiSize: uiSize,
    setUiScale: function (a) {
      if (a[0] === 'auto') { size.mode = 'auto'; size.scale = 1; return true; }
      if (typeof a[0] === 'number' && a[0] > 0) { size.mode = 'fixed'; size.scale = Math.min(2, Math.max(0.75, Math.round(a[0] * 100) / 100)); return true; }
      return false;
    },
    setWindowSize: function (a) { size.width = Math.round(a[0]); size.height = Math.round(a[1]); mock.windowSize = [size.width, size.height]; return true; },
    forwardKeyToHost: function (a) { (mock.keys = mock.keys || []).push(a); return true; },
    listPresetsByCategory: list,
    loadPresetByName: function (a) {
      var v = store[a[0]];
      if (typeof a[0] !== 'string' || !v) return false;
      Object.keys(v).forEach(function (id) { setValue(Number(id), v[id]); });
      current = { name: a[0], values: v };
      return true;
    },
    savePresetByName: function (a) {
      if (typeof a[0] !== 'string' || !validName(a[0]) || opts.savefail) return false;
      var v = {};
      mock.automatableIds.forEach(function (id) { if (id !== 1) v[id] = params[id].value; });
      store[a[0]] = v;
      current = { name: a[0], values: v };
      return true;
    },
    deletePresetByName: function (a) {
      if (!store[a[0]]) return false;
      delete store[a[0]];
      if (current.name === a[0]) current = { name: '', values: {} };
      return true;
    },
    getCurrentPreset: function () { return current.name; },
    getKnobReset: function (a) {
      var r = params[a[0]];
      if (!r || typeof a[0] !== 'number') return null;
      return current.values[a[0]] !== undefined ? current.values[a[0]] : r.def;
    },
    getUpdateCheckResult: function () { return update; },
    setUpdateCheckEnabled: function (a) { if (typeof a[0] === 'boolean') { update.enabled = a[0]; if (!a[0]) update.show = false; } return update; },
    remindUpdateLater: function () { update.show = false; return update; },
    skipUpdateVersion: function (a) { if (typeof a[0] === 'string') update.show = false; mock.skipped = a[0]; return update; }
  };

  window.external = window.external || {};
  window.external.invoke = function (text) {
    var call = JSON.parse(text);
    mock.calls.push(call);
    var fn = handlers[call.method];
    if (!fn || silent.indexOf(call.method) >= 0) return;
    var result = fn(call.params || []);
    var m = call.method;
    mock.inFlight[m] = (mock.inFlight[m] || 0) + 1;
    mock.maxInFlight[m] = Math.max(mock.maxInFlight[m] || 0, mock.inFlight[m]);
    var json = JSON.stringify(result === undefined ? null : result);
    setTimeout(function () {
      mock.inFlight[m]--;
      var entry = window._rpc && window._rpc[call.id];
      if (entry) { entry.resolve(JSON.parse(json)); delete window._rpc[call.id]; }
    }, Number(opts.delay) || 0);
  };

  // The page stubs, as the host defines them for every bound name.
  Object.keys(handlers).forEach(function (name) {
    if (unbound.indexOf(name) >= 0) return;
    var RPC = window._rpc = (window._rpc || { nextSeq: 1 });
    window[name] = function () {
      var seq = RPC.nextSeq++;
      var promise = new Promise(function (resolve, reject) { RPC[seq] = { resolve: resolve, reject: reject }; });
      window.external.invoke(JSON.stringify({ id: seq, method: name, params: Array.prototype.slice.call(arguments) }));
      return promise;
    };
  });
})();
