// Runs inside a frame of another origin: tries every way to reach the shell
// and asks for the microphone, then reports what happened.
"use strict";
const tried = {};
const forged = { type: "shell/set-opacity", value: 0.5 };
tried.ownBridge = !!(window.chrome && window.chrome.webview);
try {
  window.top.chrome.webview.postMessage(forged);
  tried.parentBridge = "posted";
} catch (e) {
  tried.parentBridge = e.name;
}
window.top.postMessage(forged, "*");
window.top.postMessage(JSON.stringify(forged), "*");
navigator.mediaDevices.getUserMedia({ audio: true }).then(
  (stream) => { stream.getTracks().forEach((t) => t.stop()); return "granted"; },
  (error) => error.name).then((mic) => {
  tried.mic = mic;
  fetch("/report", { method: "POST", body: JSON.stringify({ event: "frame", href: location.href, tried }) });
});
