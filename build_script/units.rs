//! Which translation unit each C++ source goes to when cargo grants fewer jobs than there are
//! sources: by what each costs the compiler, so that no unit waits long on another.
//!
//! A source's size says little about its cost (a table of ranges compiles faster than a function
//! that inlines the containers it uses), so the costs are measured, by `tools/gen_unit_costs.py`,
//! which `.ci/run` checks against the sources.

#[path = "unit_costs.rs"]
pub mod unit_costs;

/// The measured cost of `source`, a path from the crate root (`src/oid.cpp`, or with `\` on
/// Windows); for a source the table does not name yet, the mean of the table's entries.
pub fn cost(source: &str) -> u64 {
    let mut total = 0;
    for (name, cost) in unit_costs::UNIT_COSTS {
        if same_path(name.as_bytes(), source.as_bytes()) {
            return cost;
        }
        total += cost;
    }
    total / unit_costs::UNIT_COSTS.len().max(1) as u64
}

fn same_path(name: &[u8], source: &[u8]) -> bool {
    if name.len() != source.len() {
        return false;
    }
    for (at, byte) in name.iter().enumerate() {
        if *byte != source[at] && !(*byte == b'/' && source[at] == b'\\') {
            return false;
        }
    }
    true
}

/// The unit of each source, of `units` (at least one): the costliest source left (the first of
/// equals) goes to the unit with the least cost so far (the first of equals), until none is left.
pub fn assign(costs: &[u64], units: usize) -> Vec<usize> {
    let mut loads: Vec<u64> = Vec::new();
    while loads.len() < units.max(1) {
        loads.push(0);
    }
    let mut unit_of: Vec<usize> = Vec::new();
    while unit_of.len() < costs.len() {
        unit_of.push(usize::MAX);
    }
    for _ in 0..costs.len() {
        let mut costliest = usize::MAX;
        for (source, cost) in costs.iter().enumerate() {
            if unit_of[source] == usize::MAX
                && (costliest == usize::MAX || *cost > costs[costliest])
            {
                costliest = source;
            }
        }
        let mut lightest = 0;
        for (unit, load) in loads.iter().enumerate() {
            if *load < loads[lightest] {
                lightest = unit;
            }
        }
        loads[lightest] += costs[costliest];
        unit_of[costliest] = lightest;
    }
    unit_of
}
