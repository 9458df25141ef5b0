// The one place that knows how the page reaches the application. In the desktop window
// the shell injects `window.ombrix`; served over HTTP by `ombrix-recorder serve` there is
// none, and calls and events travel over the server's /api instead. Either way `backend`
// offers the same two operations, so the controller never knows which one it talks to:
//   call(method, ...args) -> Promise, resolved with the JSON result or rejected with the
//                            error's text (a plain string);
//   on(event, handler)    -> handler(payload) for every event from now on.
'use strict';

const backend = (() => {
  if (window.ombrix) {
    return {
      call: (method, ...args) => window.ombrix.call(method, ...args),
      on: (event, handler) => window.ombrix.on(event, handler),
    };
  }
  return httpBackend();

  function httpBackend() {
    // The server writes this start's session token into the page it serves.
    const meta = document.querySelector('meta[name="ombrix-token"]');
    const token = meta ? meta.content : '';
    const handlers = new Map();
    const reconnectDelay = 2000;
    let listening = false;

    async function call(method, ...args) {
      let response;
      try {
        response = await fetch('/api/' + encodeURIComponent(String(method)), {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Ombrix-Token': token },
          body: JSON.stringify(args),
          cache: 'no-store',
          credentials: 'same-origin',
        });
      } catch (e) {
        throw String(e);
      }
      // Answers are parsed as JSON, never run.
      let answer;
      try {
        answer = JSON.parse(await response.text());
      } catch (e) {
        throw 'HTTP ' + response.status;
      }
      if (!answer || answer.ok !== true) {
        throw String(answer && answer.error != null ? answer.error : 'HTTP ' + response.status);
      }
      return answer.result === undefined ? null : answer.result;
    }

    function on(event, handler) {
      if (typeof handler !== 'function') throw new TypeError('handler must be a function');
      let set = handlers.get(event);
      if (!set) handlers.set(event, (set = new Set()));
      set.add(handler);
      if (!listening) {
        listening = true;
        listen();
      }
      return () => set.delete(handler);
    }

    function deliver(event, text) {
      const set = handlers.get(event);
      if (!set || set.size === 0) return;
      let payload;
      try {
        payload = JSON.parse(text);
      } catch (e) {
        console.error('事件数据无效:', event);
        return;
      }
      for (const handler of Array.from(set)) {
        try {
          handler(payload);
        } catch (e) {
          console.error(e);
        }
      }
    }

    // Server-Sent Events read through fetch, which (unlike EventSource) can send the
    // token header. A dropped stream is opened again; events sent meanwhile are missed,
    // as for any subscriber that was not connected.
    async function listen() {
      for (;;) {
        try {
          const response = await fetch('/api/events', {
            headers: { Accept: 'text/event-stream', 'X-Ombrix-Token': token },
            cache: 'no-store',
            credentials: 'same-origin',
          });
          if (response.ok && response.body) await readStream(response.body);
        } catch (e) {
          // The server went away or the stream broke; try again below.
        }
        await new Promise((resolve) => setTimeout(resolve, reconnectDelay));
      }
    }

    async function readStream(body) {
      const reader = body.pipeThrough(new TextDecoderStream()).getReader();
      let buffer = '';
      let name = 'message';
      let data = [];
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        buffer += value;
        let end;
        while ((end = buffer.indexOf('\n')) >= 0) {
          let line = buffer.slice(0, end);
          buffer = buffer.slice(end + 1);
          if (line.endsWith('\r')) line = line.slice(0, -1);
          if (line === '') {
            if (data.length > 0) deliver(name, data.join('\n'));
            name = 'message';
            data = [];
            continue;
          }
          if (line.startsWith(':')) continue;  // a comment: hello or heartbeat
          const colon = line.indexOf(':');
          const field = colon < 0 ? line : line.slice(0, colon);
          let text = colon < 0 ? '' : line.slice(colon + 1);
          if (text.startsWith(' ')) text = text.slice(1);
          if (field === 'event') name = text;
          else if (field === 'data') data.push(text);
        }
      }
    }

    return { call, on };
  }
})();
