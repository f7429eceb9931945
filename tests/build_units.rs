//! How build.rs splits the C++ sources into translation units: by size, one unit for each job it
//! has, and the build script itself, run under a jobserver with a few free tokens, compiling as
//! many units as it took jobs and giving every token back.

#[cfg(target_os = "linux")]
#[path = "support/build_script.rs"]
mod build_script;
#[cfg(target_os = "linux")]
#[path = "support/jobserver.rs"]
mod jobserver;
#[path = "../build_script/units.rs"]
mod units;

#[test]
fn the_largest_source_left_goes_to_the_lightest_unit() {
    // (sizes of the sources in path order, units, the unit of each source)
    let cases: &[(&[usize], usize, &[usize])] = &[
        (&[5, 3, 3, 1], 2, &[0, 1, 1, 0]),
        (&[1, 1, 1, 1, 1], 2, &[0, 1, 0, 1, 0]),
        (&[100, 10, 10, 10, 10, 10], 2, &[0, 1, 1, 1, 1, 1]),
        (&[30, 20, 20, 15, 15], 2, &[0, 1, 1, 0, 1]),
        (&[2, 7, 4], 3, &[2, 0, 1]),
        (&[2, 7, 4], 5, &[2, 0, 1]),
        (&[2, 7, 4], 1, &[0, 0, 0]),
        (&[2, 7, 4], 0, &[0, 0, 0]),
        (&[], 2, &[]),
    ];
    for (sizes, count, expected) in cases {
        let assigned = units::assign(sizes, *count);
        assert_eq!(assigned, *expected, "{sizes:?} into {count}");
    }
}

#[cfg(target_os = "linux")]
mod under_a_jobserver {
    use crate::build_script::{self, CRATE};
    use crate::jobserver::{self, tokens_in};
    use std::fs;
    use std::path::{Path, PathBuf};

    /// The C++ sources the build script compiles: the `.cpp` files under `src/` and `host/`,
    /// subfolders included.
    fn sources() -> usize {
        let mut count = 0;
        let mut folders: Vec<PathBuf> = ["src", "host"]
            .iter()
            .map(|f| Path::new(CRATE).join(f))
            .collect();
        while let Some(folder) = folders.pop() {
            for entry in fs::read_dir(folder).unwrap() {
                let path = entry.unwrap().path();
                if path.is_dir() {
                    folders.push(path);
                } else {
                    count += usize::from(path.extension().map_or(false, |e| e == "cpp"));
                }
            }
        }
        count
    }

    /// The build script takes the tokens that are free when it starts, never more than NUM_JOBS
    /// jobs in all nor more units than sources, compiles that many units at once with one
    /// compiler process each, says so in its output, and gives every token back.
    #[test]
    fn the_build_script_compiles_one_unit_for_each_job_it_takes() {
        let (dir, script) = build_script::build_in_scratch("build-units");
        let wrapper = dir.join("record-c++");
        build_script::shell_script(
            &wrapper,
            "echo \"$@\" >> \"$X690_COMPILES\"\nexec c++ \"$@\"",
        );
        let (fifo, keep) = jobserver::fifo(&dir);
        let sources = sources();
        let all = format!(
            "the build script's own job and {} free jobserver tokens (NUM_JOBS=15)",
            sources - 1
        );
        // (free tokens, NUM_JOBS, units, why)
        #[rustfmt::skip]
        let cases: [(usize, usize, usize, &str); 6] = [
            (0, 15, 1, "no jobserver token was free (NUM_JOBS=15)"),
            (1, 15, 2, "the build script's own job and 1 free jobserver token (NUM_JOBS=15)"),
            (2, 15, 3, "the build script's own job and 2 free jobserver tokens (NUM_JOBS=15)"),
            (15, 15, sources, &all),
            (15, 2, 2, "the build script's own job and 1 free jobserver token (NUM_JOBS=2)"),
            (15, 1, 1, "one job at most (NUM_JOBS=1)"),
        ];
        for (free, num_jobs, units, why) in cases {
            let given = format!("{free} free tokens, NUM_JOBS={num_jobs}");
            let out_dir = dir.join(format!("out-{free}-{num_jobs}"));
            fs::create_dir_all(&out_dir).unwrap();
            let compiles = dir.join(format!("compiles-{free}-{num_jobs}"));
            fs::write(&compiles, "").unwrap();
            fs::write(&fifo, vec![b'+'; free]).unwrap();
            let auth = format!("-j --jobserver-auth=fifo:{}", fifo.display());
            let vars = [
                ("NUM_JOBS", num_jobs.to_string()),
                ("CARGO_MAKEFLAGS", auth),
                ("CXX", wrapper.display().to_string()),
                ("X690_COMPILES", compiles.display().to_string()),
            ];
            let vars: Vec<(&str, &str)> = vars.iter().map(|(k, v)| (*k, v.as_str())).collect();
            let output = build_script::run(&script, "x86_64-unknown-linux-gnu", &out_dir, &vars);
            let stderr = String::from_utf8_lossy(&output.stderr);
            assert!(output.status.success(), "{given}: {stderr}");
            let stdout = String::from_utf8_lossy(&output.stdout);
            let plural = if units == 1 { "" } else { "s" };
            let line =
                format!("x690-literals: {units} C++ unit{plural} of {sources} sources: {why}");
            assert_eq!(stdout.lines().next(), Some(line.as_str()), "{given}");
            let calls = fs::read_to_string(&compiles).unwrap().lines().count();
            assert_eq!(calls, units, "{given}: compiler processes");
            assert_eq!(
                tokens_in(&fifo, free).len(),
                free,
                "{given}: tokens given back"
            );
        }
        drop(keep);
        fs::remove_dir_all(&dir).unwrap();
    }

    /// A stop after the build script took its tokens, where a file of the build cannot be
    /// written, gives every token back: make would otherwise run the rest of the build with
    /// fewer jobs, or wait for them.
    #[test]
    fn a_stop_after_the_tokens_were_taken_gives_them_back() {
        let (dir, script) = build_script::build_in_scratch("build-stop");
        let (fifo, keep) = jobserver::fifo(&dir);
        let auth = format!("-j --jobserver-auth=fifo:{}", fifo.display());
        let vars = [("NUM_JOBS", "15"), ("CARGO_MAKEFLAGS", auth.as_str())];
        // A folder stands where the second unit, or its compiler's log, is written.
        for file in ["x690_core_1.cpp", "x690_core_1.log"] {
            let out_dir = dir.join(format!("out-{file}"));
            fs::create_dir_all(out_dir.join(file)).unwrap();
            fs::write(&fifo, b"++").unwrap();
            let output = build_script::run(&script, "x86_64-unknown-linux-gnu", &out_dir, &vars);
            let stop = format!(
                "x690-literals: cannot write {}: Is a directory (os error 21)",
                out_dir.join(file).display()
            );
            assert_eq!(String::from_utf8_lossy(&output.stderr).trim_end(), stop);
            assert_eq!(tokens_in(&fifo, 2).len(), 2, "{file}: tokens given back");
        }
        drop(keep);
        fs::remove_dir_all(&dir).unwrap();
    }

    /// A token goes back as soon as a unit ends, while the others still compile: the compiler of
    /// the second unit waits for the first unit's token to come back to the jobserver.
    #[test]
    fn a_token_goes_back_as_each_unit_ends() {
        let (dir, script) = build_script::build_in_scratch("build-token-back");
        let (fifo, keep) = jobserver::fifo(&dir);
        let wrapper = dir.join("second-waits");
        let record = dir.join("record");
        build_script::shell_script(
            &wrapper,
            &format!(
                "case \"$*\" in *x690_core_1.cpp*)\n\
                 if timeout 60 dd if={fifo} bs=1 count=1 of=/dev/null 2>/dev/null; then\n\
                 echo back > {record}; printf + > {fifo}; else echo held > {record}; fi;;\n\
                 esac\nexec c++ \"$@\"",
                fifo = fifo.display(),
                record = record.display()
            ),
        );
        fs::write(&fifo, b"+").unwrap();
        let auth = format!("-j --jobserver-auth=fifo:{}", fifo.display());
        let out_dir = dir.join("out");
        fs::create_dir_all(&out_dir).unwrap();
        let cxx = wrapper.display().to_string();
        let vars = [
            ("NUM_JOBS", "15"),
            ("CARGO_MAKEFLAGS", auth.as_str()),
            ("CXX", cxx.as_str()),
        ];
        let output = build_script::run(&script, "x86_64-unknown-linux-gnu", &out_dir, &vars);
        assert!(
            output.status.success(),
            "{}",
            String::from_utf8_lossy(&output.stderr)
        );
        assert_eq!(
            fs::read_to_string(&record).unwrap(),
            "back\n",
            "the first unit's token"
        );
        assert_eq!(tokens_in(&fifo, 1).len(), 1, "every token back");
        drop(keep);
        fs::remove_dir_all(&dir).unwrap();
    }
}
