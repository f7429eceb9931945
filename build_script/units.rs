//! Which translation unit each C++ source goes to, by the sources' sizes: one unit is the whole
//! core, which parses each header once; more units, one for each job the build script has,
//! finish together when each holds about as many bytes of source.

/// The unit of each source, of `units` (at least one): the largest source left (the first of
/// equals) goes to the unit with the fewest bytes so far (the first of equals), until none is
/// left. The unit of the largest source is unit 0.
pub fn assign(sizes: &[usize], units: usize) -> Vec<usize> {
    let mut loads = vec![0; units.max(1)];
    let mut unit_of = vec![UNASSIGNED; sizes.len()];
    for _ in 0..sizes.len() {
        let mut first_left = 0;
        while unit_of[first_left] != UNASSIGNED {
            first_left += 1;
        }
        let mut largest = first_left;
        for source in first_left + 1..sizes.len() {
            if unit_of[source] == UNASSIGNED && sizes[source] > sizes[largest] {
                largest = source;
            }
        }
        let mut lightest = 0;
        for unit in 0..loads.len() {
            if loads[unit] < loads[lightest] {
                lightest = unit;
            }
        }
        loads[lightest] += sizes[largest];
        unit_of[largest] = lightest;
    }
    unit_of
}

/// The unit of a source not yet assigned: no unit's number.
const UNASSIGNED: usize = usize::MAX;
