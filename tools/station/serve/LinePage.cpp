#include "LinePage.h"

namespace {

constexpr std::string_view pageHtml = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>tavo-station line</title>
<link rel="stylesheet" href="/page.css">
<script src="/page.js" defer></script>
</head>
<body>
<header>
  <h1 id="title">Line</h1>
  <div id="run"></div>
  <div id="clock"></div>
  <div id="link" class="ok">connecting</div>
</header>
<main id="main"></main>
</body>
</html>
)html";

constexpr std::string_view pageStyle = R"css(
* { box-sizing: border-box; }
body { margin: 0; background: #111; color: #eee; font: 22px/1.3 sans-serif; }
header { display: flex; gap: 2em; align-items: baseline; padding: 12px 24px; background: #222; }
h1 { margin: 0; font-size: 40px; }
h2 { margin: 18px 0 8px; font-size: 28px; color: #bbb; }
a { color: #8cf; }
#clock { font-size: 30px; color: #bbb; }
#run { font-size: 20px; color: #999; font-family: monospace; }
ul.legend { list-style: none; padding: 0; margin: 6px 0; display: flex; flex-wrap: wrap; gap: 4px 14px; font-size: 17px; }
ul.legend li { white-space: nowrap; }
ul.legend li::before { content: ""; display: inline-block; width: 22px; height: 6px; margin-right: 6px;
                       vertical-align: middle; background: var(--mark); }
#link { margin-left: auto; font-size: 24px; }
#link.lost { color: #fff; background: #c00; padding: 0 12px; }
main { padding: 0 24px; }
.figures { display: flex; gap: 24px; margin: 16px 0; }
.figure { background: #222; padding: 8px 20px; min-width: 260px; }
.figure .label { font-size: 22px; color: #aaa; }
.figure .value { font-size: 64px; font-weight: bold; }
.figure .value.counts { font-size: 44px; line-height: 96px; white-space: nowrap; }
.columns { display: flex; gap: 24px; }
.columns > section { flex: 1; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 4px 10px; border-bottom: 1px solid #333; }
th { color: #aaa; font-weight: normal; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
tr.fail, tr.abandoned, li.fail { background: #7a0000; color: #fff; }
tr.pass td.state { color: #6e6; font-weight: bold; }
tr.fail td.state, tr.abandoned td.state { font-weight: bold; }
ul.failures { list-style: none; padding: 0; margin: 0; }
ul.failures li { padding: 6px 10px; margin-bottom: 4px; }
canvas { background: #1b1b1b; display: block; }
dl { display: grid; grid-template-columns: max-content auto; gap: 4px 20px; }
dt { color: #aaa; }
dd { margin: 0; }
.plots { display: flex; flex-wrap: wrap; gap: 24px; }
.plots.line > section { max-width: 440px; }
section.trend h2 { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
)css";

constexpr std::string_view pageScript = R"js("use strict";
// Every element is made here and filled with textContent: nothing from the line is ever
// read as markup.
function make(tag, className, text) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined && text !== null) element.textContent = String(text);
  return element;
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

function figure(label, value, className) {
  const box = make("div", "figure");
  box.append(make("div", "label", label), make("div", className ? "value " + className : "value", value));
  return box;
}

function setLink(name) {
  const link = make("a", null, name);
  link.href = "/sets/" + encodeURIComponent(name);
  return link;
}

function setsTable(sets) {
  const table = make("table", "sets");
  const head = make("tr");
  for (const title of ["Set", "Serial", "State", "Readings", "Last Δu′v′", "Reason"]) head.append(make("th", null, title));
  table.append(head);
  for (const set of sets) {
    const row = make("tr", set.verdict);
    row.dataset.set = set.name;
    const name = make("td", "name");
    name.append(setLink(set.name));
    row.append(name, make("td", "serial", set.serial), make("td", "state", set.state),
               make("td", "number readings", set.readings), make("td", "number duv", fixed(set.last_duv, 4)),
               make("td", "failure", set.failure));
    table.append(row);
  }
  return table;
}

// Sets that ended on the wire point at their port's cable, not at their panels.
function wireFaultsList(faults) {
  const list = make("ul", "failures wire");
  if (faults.length === 0) list.append(make("li", null, "none today"));
  for (const fault of faults) list.append(make("li", "fail", fault.port + ": " + fault.sets + (fault.sets === 1 ? " set" : " sets")));
  return list;
}

function failuresList(failures) {
  const list = make("ul", "failures");
  if (failures.length === 0) list.append(make("li", null, "none today"));
  for (const set of failures) {
    const item = make("li", "fail");
    item.append(setLink(set.name), document.createTextNode(" " + (set.serial ? set.serial + " " : "") + "— " + (set.failure || set.verdict)));
    list.append(item);
  }
  return list;
}

function canvas(width, height) {
  const element = make("canvas");
  element.width = width;
  element.height = height;
  return element;
}

// Yield per hour: a bar an hour from the first hour with a set, its height the first-pass
// yield, red below 90 %; the station's hours are named where they begin and end, so that
// a single hour reads as from and until.
function yieldPlot(allHours) {
  const plot = canvas(440, 260);
  const g = plot.getContext("2d");
  const first = allHours.findIndex(hour => hour.sets > 0);
  const hours = allHours.slice(first < 0 ? allHours.length - 1 : first);
  const step = plot.width / hours.length;
  const labels = hours.map(hour => hour.from).concat(hours[hours.length - 1].until);
  g.font = "18px sans-serif";
  g.fillStyle = "#aaa";
  labels.forEach((label, i) => {
    g.textAlign = i === 0 ? "left" : i === hours.length ? "right" : "center";
    g.fillText(label + "h", i * step, plot.height - 4);
  });
  g.textAlign = "left";
  plot.dataset.labels = labels.join(" ");
  hours.forEach((hour, i) => {
    const x = i * step;
    if (hour.first_pass_yield === null) return;
    const height = (plot.height - 50) * hour.first_pass_yield;
    g.fillStyle = hour.first_pass_yield < 0.9 ? "#d22" : "#3a3";
    g.fillRect(x + 4, plot.height - 26 - height, step - 8, height);
    g.fillStyle = "#eee";
    g.fillText(String(hour.sets), x + 6, plot.height - 30 - height);
  });
  return plot;
}

// The tolerances of the recipe's colour temperature of that choice; nothing when the
// recipe is not known.
function toleranceOf(recipe, choice) {
  const temperature = recipe && recipe.colour_temperatures.find(entry => entry.choice === choice);
  return temperature ? temperature.tolerance_duv : null;
}

// A dashed level across the plot: a tolerance.
function toleranceLine(g, y, x0, x1, colour) {
  g.strokeStyle = colour;
  g.lineWidth = 2;
  g.setLineDash([8, 6]);
  g.beginPath();
  g.moveTo(x0, y);
  g.lineTo(x1, y);
  g.stroke();
  g.setLineDash([]);
}

// Each set's latest Δu′v′ (an ended set's final one furthest out), a bar a set (red for a
// failed set) against the gain (green) and offset (amber) tolerances of its colour
// temperature in its run's recipe.
function duvPlot(sets, runs) {
  const plot = canvas(440, 260);
  const g = plot.getContext("2d");
  const recipes = new Map(runs.map(run => [run.run, run.recipe]));
  const tolerances = sets.map(set => toleranceOf(recipes.get(set.run), set.temperature));
  const widest = Math.max(0, ...tolerances.map(tolerance => tolerance ? Math.max(tolerance.gain, tolerance.offset) : 0));
  // A set far off target is drawn to the top, its figure above it, so that the others
  // still show against their tolerances.
  const seen = Math.max(0.002, ...sets.map(set => set.last_duv || 0));
  const largest = widest > 0 ? Math.min(seen, 4 * widest) * 1.1 : seen;
  const step = plot.width / Math.max(sets.length, 1);
  const top = plot.height - 44;
  const yOf = duv => plot.height - 24 - top * Math.min(duv, largest) / largest;
  g.font = "16px sans-serif";
  sets.forEach((set, i) => {
    const x = i * step;
    g.fillStyle = "#aaa";
    g.fillText(set.name.slice(0, Math.max(2, Math.floor(step / 10))), x + 2, plot.height - 4);
    if (set.last_duv !== null) {
      g.fillStyle = set.verdict === "fail" ? "#d22" : set.verdict === "pass" ? "#3a3" : "#48c";
      g.fillRect(x + 3, yOf(set.last_duv), step - 6, plot.height - 24 - yOf(set.last_duv));
      if (set.last_duv > largest) {
        g.fillStyle = "#fff";
        g.fillText(set.last_duv.toFixed(3), x + 4, 16);
      }
    }
    if (tolerances[i]) {
      toleranceLine(g, yOf(tolerances[i].gain), x + 1, x + step - 1, "#6e6");
      toleranceLine(g, yOf(tolerances[i].offset), x + 1, x + step - 1, "#ec6");
    }
  });
  return plot;
}

// A line of coloured marks naming what a plot's colours are.
function legend(entries) {
  const list = make("ul", "legend");
  for (const [text, colour] of entries) {
    const item = make("li", null, text);
    item.style.setProperty("--mark", colour);
    list.append(item);
  }
  return list;
}

// The sets' final Δu′v′ of one colour temperature, oldest on the left: a point a set at
// each level, with the level's tolerance; a point above its tolerance is red.
function finalDuvPlot(temperature) {
  const plot = canvas(440, 260);
  const g = plot.getContext("2d");
  const sets = temperature.sets.filter(set => set.final_duv !== null);
  const tolerance = temperature.tolerance_duv;
  const largest = Math.max(1.25 * Math.max(tolerance.gain, tolerance.offset),
                           ...sets.map(set => Math.max(set.final_duv.gain, set.final_duv.offset)));
  const yOf = duv => plot.height - 10 - (plot.height - 30) * duv / largest;
  const xOf = i => 30 + (plot.width - 50) * (sets.length > 1 ? i / (sets.length - 1) : 0.5);
  toleranceLine(g, yOf(tolerance.gain), 20, plot.width - 10, "#6e6");
  toleranceLine(g, yOf(tolerance.offset), 20, plot.width - 10, "#ec6");
  sets.forEach((set, i) => {
    for (const [level, colour] of [["gain", "#6e6"], ["offset", "#ec6"]]) {
      const duv = set.final_duv[level];
      g.fillStyle = duv > tolerance[level] ? "#f33" : colour;
      g.beginPath();
      g.arc(xOf(i), yOf(duv), 5, 0, 2 * Math.PI);
      g.fill();
    }
  });
  g.fillStyle = "#aaa";
  g.font = "16px sans-serif";
  g.fillText("Δu′v′ 0 – " + largest.toFixed(4), 24, 18);
  plot.dataset.sets = String(sets.length);
  return plot;
}

const wordNames = ["R gain", "G gain", "B gain", "R offset", "G offset", "B offset"];
const wordColours = ["#f55", "#5d5", "#59f"];

// Each of the six final words over the sets, oldest on the left: the gain words in the
// upper half and the offset words in the lower, each half on its own scale, so that a new
// panel lot shows as a step.
function wordsPlot(temperature) {
  const plot = canvas(440, 260);
  const g = plot.getContext("2d");
  const sets = temperature.sets;
  const half = plot.height / 2;
  const xOf = i => 30 + (plot.width - 50) * (sets.length > 1 ? i / (sets.length - 1) : 0.5);
  g.font = "16px sans-serif";
  for (const [band, first] of [[0, 0], [1, 3]]) {
    const values = sets.flatMap(set => set.words.slice(first, first + 3));
    const low = Math.min(...values), high = Math.max(...values);
    const span = Math.max(high - low, 1);
    const yOf = word => band * half + half - 14 - (half - 34) * (word - low) / span;
    g.fillStyle = "#aaa";
    g.fillText((band === 0 ? "gain " : "offset ") + low + " – " + high, 24, band * half + 18);
    for (let w = first; w < first + 3; ++w) {
      g.strokeStyle = wordColours[w - first];
      g.lineWidth = 3;
      g.setLineDash(band === 0 ? [] : [10, 5]);
      g.beginPath();
      sets.forEach((set, i) => { if (i === 0) g.moveTo(xOf(i), yOf(set.words[w])); else g.lineTo(xOf(i), yOf(set.words[w])); });
      if (sets.length === 1) g.arc(xOf(0), yOf(sets[0].words[w]), 3, 0, 2 * Math.PI);
      g.stroke();
    }
  }
  g.setLineDash([]);
  plot.dataset.sets = String(sets.length);
  return plot;
}

// The plots of each colour temperature of the newest sets.
function trendPlots(trend) {
  const parts = [];
  for (const temperature of trend.colour_temperatures) {
    const name = temperature.target;
    const duv = section("Final Δu′v′, " + name, finalDuvPlot(temperature),
                        legend([["gain ≤ " + temperature.tolerance_duv.gain, "#6e6"],
                                ["offset ≤ " + temperature.tolerance_duv.offset, "#ec6"], ["out of tolerance", "#f33"]]));
    const words = section("Words, " + name, wordsPlot(temperature),
                          legend(wordNames.map((word, i) => [word, wordColours[i % 3]])));
    duv.className = words.className = "trend";
    parts.push(duv, words);
  }
  return parts;
}

function section(title, ...content) {
  const part = make("section");
  part.append(make("h2", null, title), ...content);
  return part;
}

// Each run of the day with its sets; a run alone is the line's, named in the header.
function runSections(line) {
  if (line.runs.length <= 1) return [section("Sets", setsTable(line.sets))];
  return line.runs.map(run => {
    const part = section("Sets of " + (run.line ? "line " + run.line + ", " : "") + "run " + run.run,
                         setsTable(line.sets.filter(set => set.run === run.run)));
    part.className = "run";
    part.dataset.run = run.run;
    return part;
  });
}

function showLine(line, trend) {
  const main = document.getElementById("main");
  keepZone(line.zone);
  tick();
  const names = new Set(line.sets.map(set => set.line).filter(name => name));
  document.getElementById("title").textContent = names.size === 1 ? "Line " + [...names][0] : "Line";
  document.getElementById("run").textContent =
    line.runs.length > 1 ? line.runs.length + " runs today" : line.run ? "run " + line.run : "no run yet";
  const figures = make("div", "figures");
  const count = test => line.sets.filter(test).length;
  const passed = count(set => set.verdict === "pass");
  const running = count(set => set.verdict === "running");
  const onWire = count(set => set.failure_kind === "wire");
  const failed = line.sets.length - passed - running - onWire;
  figures.append(figure("First pass today", percent(line.first_pass_yield.today)),
                 figure("First pass this hour", percent(line.first_pass_yield.hour)),
                 figure("Takt", line.takt_s === null ? "–" : line.takt_s.toFixed(1) + " s"),
                 figure("Sets, " + line.sets.length + " in all",
                        passed + " pass · " + failed + " fail · " + onWire + " wire · " + running + " running",
                        "counts"));
  const columns = make("div", "columns");
  const sets = make("section");
  sets.append(...runSections(line));
  const plots = make("div", "plots line");
  plots.append(section("Yield per hour, " + station.zone, yieldPlot(line.yield_per_hour)),
               section("Last Δu′v′ against tolerance", duvPlot(line.sets, line.runs),
                       legend([["gain tolerance", "#6e6"], ["offset tolerance", "#ec6"]])),
               ...trendPlots(trend));
  columns.append(sets, section("Last failures today", failuresList(line.failures)),
                 section("Wire faults today by port", wireFaultsList(line.wire_faults)));
  main.replaceChildren(figures, columns, plots);
}

// The trend changes only when a set ends: it is read again then, or every half minute.
const trendKept = { ended: -1, at: 0, trend: { colour_temperatures: [] } };
async function trendOf(line) {
  const ended = line.sets.filter(set => set.ended !== null).length;
  if (ended !== trendKept.ended || Date.now() - trendKept.at > 30000) {
    trendKept.trend = await fetchJson("/api/trend");
    trendKept.ended = ended;
    trendKept.at = Date.now();
  }
  return trendKept.trend;
}

async function followLine() {
  try {
    const line = await fetchJson("/api/line");
    showLine(line, await trendOf(line));
    showLink(true, "live");
  } catch (error) {
    showLink(false, "no answer from the station: " + error.message);
  }
  setTimeout(followLine, 1000);
}

function uv(x, y) {
  const d = -2 * x + 12 * y + 3;
  return [4 * x / d, 9 * y / d];
}

// One colour temperature in u′v′: the target, its tolerance circles (gain and offset)
// and the path of readings, the final readings marked.
function uvPlot(temperature) {
  const plot = canvas(520, 520);
  const g = plot.getContext("2d");
  const [tu, tv] = uv(temperature.target.x, temperature.target.y);
  const points = (temperature.path || []).map(reading => ({ at: uv(reading.x, reading.y), level: reading.level }));
  let reach = 2.5 * Math.max(temperature.tolerance_duv.gain, temperature.tolerance_duv.offset);
  for (const point of points) reach = Math.max(reach, 1.1 * Math.hypot(point.at[0] - tu, point.at[1] - tv));
  const scale = (plot.width / 2 - 20) / reach;
  const px = ([u, v]) => [plot.width / 2 + (u - tu) * scale, plot.height / 2 - (v - tv) * scale];
  g.lineWidth = 2;
  for (const [tolerance, colour] of [[temperature.tolerance_duv.gain, "#6e6"], [temperature.tolerance_duv.offset, "#ec6"]]) {
    g.strokeStyle = colour;
    g.beginPath();
    g.arc(plot.width / 2, plot.height / 2, tolerance * scale, 0, 2 * Math.PI);
    g.stroke();
  }
  g.strokeStyle = "#48c";
  g.beginPath();
  points.forEach((point, i) => { const [x, y] = px(point.at); if (i === 0) g.moveTo(x, y); else g.lineTo(x, y); });
  g.stroke();
  for (const point of points) {
    const [x, y] = px(point.at);
    g.fillStyle = point.level === "offset" ? "#ec6" : "#8cf";
    g.fillRect(x - 3, y - 3, 6, 6);
  }
  g.fillStyle = "#fff";
  g.fillRect(plot.width / 2 - 1, plot.height / 2 - 8, 2, 16);
  g.fillRect(plot.width / 2 - 8, plot.height / 2 - 1, 16, 2);
  g.font = "18px sans-serif";
  g.fillText("±" + (reach).toFixed(4) + " u′v′", 8, 22);
  return plot;
}

function showSet(record) {
  const main = document.getElementById("main");
  document.getElementById("title").textContent = "Set " + record.name;
  const facts = make("dl");
  const report = record.report || {};
  const entries = [["Serial", record.serial], ["State", record.state], ["Verdict", record.verdict],
                   ["Reason", record.failure], ["Port", record.port], ["Started", localTime(record.started)],
                   ["Ended", localTime(record.ended)], ["Readings", record.readings],
                   [record.ended === null ? "Last Δu′v′" : "Final Δu′v′", fixed(record.last_duv, 4)],
                   ["Run", record.run], ["Other records", record.others]];
  for (const [label, value] of entries) facts.append(make("dt", null, label), make("dd", null, value === null ? "–" : value));
  const back = make("a", null, "← the line");
  back.href = "/";
  const plots = make("div", "plots");
  for (const temperature of report.colour_temperatures || []) {
    const title = temperature.target.text + ": " + temperature.verdict + (temperature.reason ? " — " + temperature.reason : "");
    const part = section(title, uvPlot(temperature));
    if (temperature.verdict !== "pass") part.className = "fail";
    plots.append(part);
  }
  main.replaceChildren(back, facts, plots);
  if (record.verdict === "fail" || record.verdict === "abandoned") facts.className = "fail";
}

async function followSet(name) {
  try {
    if (station.offset === null) keepZone((await fetchJson("/api/line")).zone);
    showSet(await fetchJson("/api/sets/" + encodeURIComponent(name)));
    showLink(true, "live");
  } catch (error) {
    showLink(false, "no answer from the station: " + error.message);
  }
  setTimeout(() => followSet(name), 1000);
}

tick();
setInterval(tick, 1000);
if (location.pathname.startsWith("/sets/")) {
  followSet(decodeURIComponent(location.pathname.slice("/sets/".length)));
} else {
  followLine();
}
)js";

}  // namespace

std::string_view LinePage::html() { return pageHtml; }
std::string_view LinePage::style() { return pageStyle; }
std::string_view LinePage::script() { return pageScript; }
