"use strict";
// A set's page (/sets/NAME): its record and a u′v′ plot of each colour temperature.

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
    if (temperature.verdict !== verdicts.pass) part.className = "bad";
    plots.append(part);
  }
  main.replaceChildren(back, facts, plots);
  if (verdictLook(record.verdict) === "bad") facts.className = "bad";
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
