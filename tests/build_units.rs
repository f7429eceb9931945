//! How build.rs groups the C++ sources into translation units: by measured cost, and every
//! source it compiles has a measured cost.

#[path = "../build_script/units.rs"]
mod units;

use std::fs;

#[test]
fn the_costliest_source_left_goes_to_the_lightest_unit() {
    // (costs of the sources in path order, units, the unit of each source)
    let cases: &[(&[u64], usize, &[usize])] = &[
        (&[5, 3, 3, 1], 2, &[0, 1, 1, 0]),
        (&[1, 1, 1, 1, 1], 2, &[0, 1, 0, 1, 0]),
        (
            &[100, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10],
            2,
            &[0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1],
        ),
        (&[30, 20, 20, 15, 15], 2, &[0, 1, 1, 0, 1]),
        (&[2, 7, 4], 3, &[2, 0, 1]),
        (&[2, 7, 4], 5, &[2, 0, 1]),
        (&[2, 7, 4], 1, &[0, 0, 0]),
        (&[2, 7, 4], 0, &[0, 0, 0]),
        (&[], 2, &[]),
    ];
    for (costs, count, expected) in cases {
        assert_eq!(
            units::assign(costs, *count),
            *expected,
            "{costs:?} into {count}"
        );
    }
}

#[test]
fn a_source_costs_its_entry_and_a_new_one_the_mean() {
    let table = units::unit_costs::UNIT_COSTS;
    let mut total = 0;
    for (name, cost) in table {
        assert_eq!(units::cost(name), cost, "{name}");
        total += cost;
    }
    let mean = total / table.len() as u64;
    for name in [
        "src/new_source.cpp",
        "src",
        "",
        "host/host.cp",
        "src\\oid.cpp\\",
    ] {
        assert_eq!(units::cost(name), mean, "{name:?}");
    }
}

#[test]
fn every_source_has_a_measured_cost() {
    let mut sources = Vec::new();
    for dir in ["host", "src"] {
        for entry in fs::read_dir(dir).unwrap() {
            let name = entry.unwrap().file_name().into_string().unwrap();
            if name.ends_with(".cpp") {
                sources.push(format!("{dir}/{name}"));
            }
        }
    }
    sources.sort();
    let mut named = Vec::new();
    for (name, _) in units::unit_costs::UNIT_COSTS {
        named.push(name.to_string());
    }
    assert_eq!(named, sources, "run tools/gen_unit_costs.py");
}
