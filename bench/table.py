"""The benchmarks' one table: each figure beside its floor from the same run."""
import math


def percentile(values, fraction):
    ordered = sorted(values)
    if not ordered:
        return math.nan
    return ordered[min(len(ordered) - 1, max(0, math.ceil(fraction * len(ordered)) - 1))]


class Table:
    def __init__(self):
        self.rows = []

    def samples(self, name, values, floor_name, floor_values, unit="ms", note=""):
        """A figure given as samples (in its unit) against floor samples, or
        against a fixed floor when floor_values is a number."""
        fixed = isinstance(floor_values, (int, float))
        floor_median = floor_values if fixed else percentile(floor_values, 0.5)
        median = percentile(values, 0.5)
        self.rows.append({
            "figure": name, "n": len(values), "unit": unit,
            "median": median, "p99": percentile(values, 0.99), "max": max(values) if values else math.nan,
            "floor": floor_name, "floor_median": floor_median,
            "floor_p99": math.nan if fixed else percentile(floor_values, 0.99),
            "ratio": median / floor_median if floor_median else math.nan, "note": note})

    def value(self, name, value, floor_name, floor_value, unit, note=""):
        """A figure that is one measurement (idle cost over a window)."""
        self.rows.append({
            "figure": name, "n": 1, "unit": unit, "median": value, "p99": math.nan, "max": math.nan,
            "floor": floor_name, "floor_median": floor_value, "floor_p99": math.nan,
            "ratio": value / floor_value if floor_value else math.nan, "note": note})

    def render(self, markdown=False):
        head = ["figure", "n", "median", "p99", "max", "floor", "floor median", "floor p99", "ratio", "note"]
        lines = []
        for r in self.rows:
            lines.append([r["figure"], str(r["n"]), fmt(r["median"], r["unit"]), fmt(r["p99"], r["unit"]),
                          fmt(r["max"], r["unit"]), r["floor"], fmt(r["floor_median"], r["unit"]),
                          fmt(r["floor_p99"], r["unit"]),
                          "-" if math.isnan(r["ratio"]) else "%.2f" % r["ratio"], r["note"]])
        if markdown:
            out = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
            out += ["| " + " | ".join(cells) + " |" for cells in lines]
            return "\n".join(out)
        widths = [max(len(h), *(len(cells[i]) for cells in lines)) if lines else len(h) for i, h in enumerate(head)]
        def row(cells):
            return "  ".join(c.ljust(w) for c, w in zip(cells, widths)).rstrip()
        return "\n".join([row(head), row(["-" * w for w in widths])] + [row(c) for c in lines])


def fmt(value, unit):
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return "-"
    if abs(value) >= 100:
        text = "%.0f" % value
    elif abs(value) >= 10:
        text = "%.1f" % value
    elif abs(value) >= 1:
        text = "%.2f" % value
    else:
        text = "%.3f" % value
    return text + " " + unit
