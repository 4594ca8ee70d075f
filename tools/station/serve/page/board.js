"use strict";
// The line's board: its figures, its runs' sets, the last failures and the plots, read
// from /api/line every second.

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
    const row = make("tr", verdictLook(set.verdict));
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
  for (const fault of faults) {
    list.append(make("li", "bad", fault.port + ": " + fault.sets + (fault.sets === 1 ? " set" : " sets")));
  }
  return list;
}

function failuresList(failures) {
  const list = make("ul", "failures");
  if (failures.length === 0) list.append(make("li", null, "none today"));
  for (const set of failures) {
    const item = make("li", "bad");
    item.append(setLink(set.name), document.createTextNode(" " + (set.serial ? set.serial + " " : "") + "— " + (set.failure || set.verdict)));
    list.append(item);
  }
  return list;
}

// A continuous line's fixtures: what each is doing (its row's state: waiting for a set,
// scanning, calibrating SERIAL, its result, waiting for the set to leave, port gone,
// meter fault) beside its sets an hour and its time with a set.
function fixturesTable(shift, sets) {
  const table = make("table", "fixtures");
  const head = make("tr");
  for (const title of ["Fixture", "State", "Sets/h", "This hour", "Busy"]) head.append(make("th", null, title));
  table.append(head);
  for (const fixture of shift.fixtures) {
    const now = sets.find(set => set.name === fixture.name && set.ended === null);
    const row = make("tr");
    row.dataset.fixture = fixture.name;
    row.append(make("td", "name", fixture.name), make("td", "state", now ? now.state : "stopped"),
               make("td", "number per-hour", fixed(fixture.sets_per_hour, 1)),
               make("td", "number this-hour", fixture.sets_this_hour),
               make("td", "number busy", percent(fixture.utilisation)));
    table.append(row);
  }
  return table;
}

// Today's failures by kind, most first.
function kindsList(kinds) {
  const list = make("ol", "failure-kinds");
  if (kinds.length === 0) list.append(make("li", null, "none today"));
  for (const kind of kinds) {
    const item = make("li", "bad", kind.kind + ": " + kind.sets);
    item.dataset.kind = kind.kind;
    list.append(item);
  }
  return list;
}

function shiftFailuresList(failures) {
  const list = make("ul", "failures shift");
  if (failures.length === 0) list.append(make("li", null, "none yet"));
  for (const failure of failures) {
    list.append(make("li", "bad", failure.fixture + " " + (failure.serial || "(no serial)") + " — " +
                     (failure.failure_kind ? failure.failure_kind + ": " : "") + (failure.failure || failure.verdict)));
  }
  return list;
}

function shiftSection(shift, sets) {
  const figures = make("div", "figures shift");
  figures.append(figure("First pass, last 8 h", percent(shift.first_pass_yield.last_8_hours)));
  const part = section("Fixtures", fixturesTable(shift, sets));
  part.append(figures, section("Failures today by kind", kindsList(shift.failure_kinds)),
              section("Last failures", shiftFailuresList(shift.failures)));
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
  const onWire = count(set => set.failure_kind === failureKinds.wire);
  const passed = count(set => set.verdict === verdicts.pass);
  const running = count(set => set.verdict === verdicts.running);
  // A set stored before the wire's sets were incomplete says fail.
  const failed = count(set => set.verdict === verdicts.fail && set.failure_kind !== failureKinds.wire);
  const incomplete = line.sets.length - passed - running - onWire - failed;
  figures.append(figure("First pass today", percent(line.first_pass_yield.today)),
                 figure("First pass this hour", percent(line.first_pass_yield.hour)),
                 figure("Takt", line.takt_s === null ? "–" : line.takt_s.toFixed(1) + " s"),
                 figure("Sets, " + line.sets.length + " in all",
                        passed + " pass · " + failed + " fail · " + incomplete + " incomplete · " + onWire +
                          " wire · " + running + " running",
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
  if (line.shift) main.replaceChildren(figures, shiftSection(line.shift, line.sets), columns, plots);
  else main.replaceChildren(figures, columns, plots);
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
