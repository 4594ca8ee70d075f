"use strict";
// The plots, drawn from the API's JSON on canvases: the line's, its colour temperatures'
// trend and a set's u′v′.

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
      g.fillStyle = set.verdict === verdicts.fail ? "#d22" : set.verdict === verdicts.pass ? "#3a3" : "#48c";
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
