// One clock: the program's. Recording files are named by the program's local time and
// its day filter counts its days, so every time and day the page shows is in the
// program's zone, which may not be the browser's (a server, a NAS, a container). When
// the two differ the page names the program's zone.
'use strict';

const programClock = (() => {
  let zone = null;           // an IANA name the browser knows, or null
  let zoneLabel = '';        // what the program calls its zone
  let offsetMinutes = null;  // the program's offset now, for a zone the browser lacks
  let formatter = null;
  let loaded = null;

  const pad = (n) => String(n).padStart(2, '0');

  function offsetText(minutes) {
    const sign = minutes < 0 ? '-' : '+';
    const m = Math.abs(minutes);
    return 'UTC' + sign + pad(Math.floor(m / 60)) + ':' + pad(m % 60);
  }

  function browserZone() {
    try {
      return Intl.DateTimeFormat().resolvedOptions().timeZone || '';
    } catch (e) {
      return '';
    }
  }

  function take(answer) {
    zoneLabel = String((answer && answer.zone) || '');
    offsetMinutes = Number.isFinite(answer && answer.utcOffsetMinutes) ? answer.utcOffsetMinutes : null;
    zone = null;
    formatter = null;
    if (zoneLabel) {
      try {
        formatter = new Intl.DateTimeFormat('en-US', {
          timeZone: zoneLabel, hourCycle: 'h23', year: 'numeric', month: '2-digit', day: '2-digit',
          hour: '2-digit', minute: '2-digit', second: '2-digit',
        });
        zone = zoneLabel;
      } catch (e) {
        formatter = null;  // not a zone the browser knows: the offset serves
      }
    }
  }

  // The wall-clock fields of `ms` in the program's zone (the browser's until it is known).
  function parts(ms) {
    if (formatter) {
      const out = {};
      for (const p of formatter.formatToParts(new Date(ms))) out[p.type] = Number(p.value);
      return { year: out.year, month: out.month, day: out.day, hour: out.hour % 24, minute: out.minute, second: out.second };
    }
    if (offsetMinutes !== null) {
      const d = new Date(ms + offsetMinutes * 60000);
      return { year: d.getUTCFullYear(), month: d.getUTCMonth() + 1, day: d.getUTCDate(), hour: d.getUTCHours(),
        minute: d.getUTCMinutes(), second: d.getUTCSeconds() };
    }
    const d = new Date(ms);
    return { year: d.getFullYear(), month: d.getMonth() + 1, day: d.getDate(), hour: d.getHours(),
      minute: d.getMinutes(), second: d.getSeconds() };
  }

  // The program's offset from UTC at `ms`, in milliseconds.
  function offsetAt(ms) {
    const p = parts(ms);
    return Date.UTC(p.year, p.month - 1, p.day, p.hour, p.minute, p.second) - Math.floor(ms / 1000) * 1000;
  }

  const toMs = (value) => (value instanceof Date ? value.getTime() : typeof value === 'number' ? value : Date.parse(value));

  return {
    // Reads the program's zone once; later calls wait for the same answer. A program
    // that cannot be asked leaves the browser's clock in use.
    load() {
      if (!loaded) {
        loaded = backend.call('GetProgramClock').then(take, (reason) => {
          console.error('读取 Ombrix 的时区失败:', reason);
          loaded = null;
        });
      }
      return loaded;
    },
    parts(value) {
      return parts(toMs(value));
    },
    // "2027-01-02" in the program's days.
    dateText(value) {
      const p = parts(toMs(value));
      return p.year + '-' + pad(p.month) + '-' + pad(p.day);
    },
    // "2027-01-02 18:32:09".
    dateTimeText(value) {
      const p = parts(toMs(value));
      return p.year + '-' + pad(p.month) + '-' + pad(p.day) + ' ' + pad(p.hour) + ':' + pad(p.minute) + ':' + pad(p.second);
    },
    timeText(value) {
      const p = parts(toMs(value));
      return pad(p.hour) + ':' + pad(p.minute) + ':' + pad(p.second);
    },
    // The first program-local midnight after `ms`.
    nextMidnight(ms) {
      const p = parts(ms);
      const wall = Date.UTC(p.year, p.month - 1, p.day + 1);
      // Twice: the offset at midnight may differ from the one at `ms` (summer time).
      let guess = wall - offsetAt(ms);
      guess = wall - offsetAt(guess);
      return guess;
    },
    // True when the program's clock shows other times than the browser's.
    differsFromBrowser() {
      if (zone) return zone !== browserZone() && offsetAt(Date.now()) !== -new Date().getTimezoneOffset() * 60000;
      if (offsetMinutes !== null) return offsetMinutes !== -new Date().getTimezoneOffset();
      return false;
    },
    // "UTC（UTC+00:00）": the program's zone, named.
    zoneText() {
      const offset = offsetText(Math.round(offsetAt(Date.now()) / 60000));
      return zoneLabel && zoneLabel !== offset ? zoneLabel + '（' + offset + '）' : offset;
    },
    // What a time shown is measured by, when that is not the viewer's clock; else ''.
    note() {
      if (!this.differsFromBrowser()) return '';
      const zone = this.zoneText();
      return '时间按 Ombrix 所在时区 ' + zone + (zone.endsWith('）') ? '' : ' ') + '显示';
    },
  };
})();

window.programClock = programClock;
