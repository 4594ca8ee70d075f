"use strict";
// What the line's page and a set's page share: their elements, the station's clock and
// the start. The station's words (words.js) come before this one; the plots', the
// board's and a set's scripts after it.

// Every element is made here and filled with textContent: nothing from the line is ever
// read as markup.
function make(tag, className, text) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined && text !== null) element.textContent = String(text);
  return element;
}
// How a verdict is drawn: good, bad (a set to look at: its panel failed, or it ended
// without a verdict on its panel), or neither while it runs.
function verdictLook(verdict) {
  if (verdict === verdicts.pass) return "good";
  return verdict === verdicts.running ? "" : "bad";
}
function percent(value) { return value === null || value === undefined ? "–" : (100 * value).toFixed(1) + " %"; }
function fixed(value, digits) { return value === null || value === undefined ? "–" : value.toFixed(digits); }
async function fetchJson(url) {
  const response = await fetch(url, { cache: "no-store" });
  if (!response.ok) throw new Error(url + ": " + response.status);
  return response.json();
}
function showLink(ok, text) {
  const link = document.getElementById("link");
  link.className = ok ? "ok" : "lost";
  link.textContent = text;
}
// The station's zone, as its line says it: the clock and the times shown are the
// station's, whatever the browser's zone.
const station = { offset: null, zone: "" };
function keepZone(zone) {
  station.offset = zone.utc_offset_s;
  const named = zone.name && !/^[-+]/.test(zone.name) && zone.utc_offset_s !== 0;
  station.zone = named ? zone.name + " (UTC" + zone.utc_offset + ")" : "UTC" + (zone.utc_offset_s === 0 ? "" : zone.utc_offset);
}
// "2026-12-25 19:30:00" on the station's clock.
function stationTime(milliseconds) { return new Date(milliseconds + station.offset * 1000).toISOString().slice(0, 19).replace("T", " "); }
function localTime(iso) { return iso === null || station.offset === null ? iso : stationTime(Date.parse(iso)) + " " + station.zone; }
function tick() {
  if (station.offset === null) return;
  document.getElementById("clock").textContent = stationTime(Date.now()).slice(11) + " " + station.zone;
}

function section(title, ...content) {
  const part = make("section");
  part.append(make("h2", null, title), ...content);
  return part;
}

// The scripts are deferred: every one of them has run once the document is loaded.
document.addEventListener("DOMContentLoaded", () => {
  tick();
  setInterval(tick, 1000);
  if (location.pathname.startsWith("/sets/")) {
    followSet(decodeURIComponent(location.pathname.slice("/sets/".length)));
  } else {
    followLine();
  }
});
