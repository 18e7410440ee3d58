// Reports every shell message to the test's server and runs the commands the
// test queues for this load of the page. Every report names its load, so a
// reload is a new page for the test.
"use strict";
const load = Math.random().toString(36).slice(2);
const bridge = window.chrome && window.chrome.webview;
const COVER = "position:fixed;left:0;top:0;width:100%;height:100%;border:0;margin:0;display:block;z-index:9";

function report(event) {
  event.load = load;
  event.href = location.href;
  return fetch("/report", { method: "POST", body: JSON.stringify(event) });
}

const actions = {
  post: (c) => bridge.postMessage(c.message),
  navigate: (c) => { location.href = c.url; },
  open: (c) => { window.open(c.url); },
  frame: (c) => {
    const frame = document.createElement("iframe");
    frame.allow = "microphone; camera";
    if (c.sandbox !== undefined) frame.setAttribute("sandbox", c.sandbox);
    if (c.cover) frame.style.cssText = COVER;
    frame.src = c.url;
    document.body.append(frame);
  },
  // A link over the whole page, for the test to click through XTest; with
  // "open" the click calls window.open instead of following the link, with
  // "onclick" it runs that code (an async function's body).
  link: (c) => {
    const a = document.createElement("a");
    a.href = c.url;
    if (c.target) a.target = c.target;
    if (c.open) a.onclick = () => { window.open(c.open); return false; };
    if (c.onclick) {
      const handler = (0, eval)("(async () => {" + c.onclick + "})");
      a.onclick = () => { handler(); return false; };
    }
    a.style.cssText = COVER;
    a.textContent = "link";
    document.body.append(a);
    report({ event: "link", id: c.id });
  },
  run: (c) => { (0, eval)(c.code); },
  media: (c) => navigator.mediaDevices.getUserMedia(c.constraints).then(
    (stream) => { stream.getTracks().forEach((t) => t.stop()); report({ event: "media", id: c.id, ok: true }); },
    (error) => report({ event: "media", id: c.id, ok: false, error: error.name })),
  ping: (c) => report({ event: "pong", id: c.id }),
  // What runs on the page while a worker (which no throttling of hidden
  // pages reaches) ticks c.ticks times at 10 ms: the page's own 10 ms
  // interval, and the frames it is given.
  pace: (c) => {
    let main = 0, frames = 0, worker = 0, frame = 0;
    const interval = setInterval(() => { main++; }, 10);
    const onFrame = () => { frames++; frame = requestAnimationFrame(onFrame); };
    frame = requestAnimationFrame(onFrame);
    const ticker = new Worker(URL.createObjectURL(new Blob(["setInterval(() => postMessage(0), 10);"])));
    ticker.onmessage = () => {
      if (++worker < c.ticks) return;
      ticker.terminate();
      clearInterval(interval);
      cancelAnimationFrame(frame);
      report({ event: "pace", id: c.id, main, frames, worker, visibility: document.visibilityState });
    };
  },
};

async function poll() {
  for (;;) {
    let commands = [];
    try {
      commands = await (await fetch("/command?load=" + load)).json();
    } catch (e) {
      await new Promise((r) => setTimeout(r, 100));
    }
    for (const c of commands) actions[c.do](c);
  }
}

if (bridge) bridge.addEventListener("message", (e) => report({ event: "message", data: e.data }));
report({ event: "load", bridge: !!bridge }).then(() => {
  if (bridge) bridge.postMessage({ type: "shell/ready-query" });
  poll();
});
