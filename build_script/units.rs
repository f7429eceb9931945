//! Which translation unit each C++ source goes to when cargo grants fewer jobs than there are
//! sources: by what each costs the compiler, so that no unit waits long on another.
//!
//! A source's size says little about its cost (a table of ranges compiles faster than a function
//! that inlines the containers it uses), so the costs are measured, by `tools/gen_unit_costs.py`,
//! which `.ci/run` checks against the sources.

#[path = "unit_costs.rs"]
pub mod unit_costs;

/// The measured cost of `source`, a path from the crate root (`src/oid.cpp`); for a source the table does not name yet, the mean of the table's entries.
pub fn cost(source: &str) -> u64 {
    let mut total = 0;
    for (name, cost) in unit_costs::UNIT_COSTS {
        if name == source {
            return cost;
        }
        total += cost;
    }
    total / unit_costs::UNIT_COSTS.len().max(1) as u64
}

/// The unit of each source, of `units` (at least one): the costliest source left (the first of
/// equals) goes to the unit with the least cost so far (the first of equals), until none is left.
pub fn assign(costs: &[u64], units: usize) -> Vec<usize> {
    let mut loads = vec![0; units.max(1)];
    let mut unit_of = vec![usize::MAX; costs.len()];
    for _ in 0..costs.len() {
        let mut costliest = 0;
        while unit_of[costliest] != usize::MAX {
            costliest += 1;
        }
        let first_left = costliest;
        for source in first_left..costs.len() {
            if unit_of[source] == usize::MAX && costs[source] > costs[costliest] {
                costliest = source;
            }
        }
        let mut lightest = 0;
        for unit in 0..loads.len() {
            if loads[unit] < loads[lightest] {
                lightest = unit;
            }
        }
        loads[lightest] += costs[costliest];
        unit_of[costliest] = lightest;
    }
    unit_of
}
