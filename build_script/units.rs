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
    let table = unit_costs::UNIT_COSTS;
    let source = source.as_bytes();
    let mut total: u64 = 0;
    let mut entry: usize = 0;
    while entry < table.len() {
        let (name, cost) = table[entry];
        let name = name.as_bytes();
        let mut at: usize = 0;
        while at < name.len()
            && at < source.len()
            && (name[at] == source[at] || (name[at] == b'/' && source[at] == b'\\'))
        {
            at += 1;
        }
        if at == name.len() && at == source.len() {
            return cost;
        }
        total += cost;
        entry += 1;
    }
    let entries = table.len() as u64;
    // `Ord::max` is more code to compile.
    total / if entries > 0 { entries } else { 1 }
}

/// The unit of each source, of `units` (at least one): the costliest source left (the first of
/// equals) goes to the unit with the least cost so far (the first of equals), until none is left.
/// Numbered in `u64`, the element type build.rs already has, so that rustc generates no more
/// code for it.
pub fn assign(costs: &[u64], units: usize) -> Vec<u64> {
    let mut loads: Vec<u64> = Vec::new();
    while loads.is_empty() || loads.len() < units {
        loads.push(0);
    }
    let mut unit_of: Vec<u64> = Vec::new();
    while unit_of.len() < costs.len() {
        unit_of.push(u64::MAX);
    }
    for _ in 0..costs.len() {
        let mut costliest = usize::MAX;
        for source in 0..costs.len() {
            if unit_of[source] == u64::MAX
                && (costliest == usize::MAX || costs[source] > costs[costliest])
            {
                costliest = source;
            }
        }
        let mut lightest: usize = 0;
        for unit in 0..loads.len() {
            if loads[unit] < loads[lightest] {
                lightest = unit;
            }
        }
        loads[lightest] += costs[costliest];
        unit_of[costliest] = lightest as u64;
    }
    unit_of
}
