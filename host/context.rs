//! One expansion's state on the Rust side: the objects behind the handles the expander holds, the
//! spans and texts handed out, and the first failure.
//!
//! A `Context` lives on the stack of one expansion call; nothing outlives the call and nothing
//! is shared between calls.

use super::abi::{self, Handle, Status, Str};
use proc_macro::{token_stream, Span, TokenStream, TokenTree};
use std::time::{Duration, SystemTime, UNIX_EPOCH};

/// What an object handle stands for: `Released` once given back, so that the handle stays
/// refused.
pub enum Object {
    Released,
    Stream(TokenStream),
    Cursor(token_stream::IntoIter),
    Tree(TokenTree),
}

/// Set in every span handle and in no object handle, so the two kinds never share a value.
const SPAN_BIT: u32 = 1 << 31;
/// An index + 1 stays below this bit, which every salt has set: `(index + 1) ^ salt` is never 0.
const SALT_BIT: u32 = 1 << 30;

/// A handle is `(index + 1) ^ salt`, with `SPAN_BIT` for an index into `spans`, else an index
/// into `objects`.
pub struct Context {
    /// Unrelated between any two expansions whose clock readings, stack places or counter
    /// readings differ, so that a handle kept from an earlier one decodes here to an index this
    /// one's tables are unlikely to reach (`x690_host.h` says how unlikely).
    salt: u32,
    objects: Vec<Object>,
    spans: Vec<Span>,
    /// Texts handed to the expander. Each `String` keeps its buffer where it is while the vector
    /// grows, so the pointers stay valid until the expansion returns.
    texts: Vec<String>,
    /// The first reason given for failing, by the expander's `fail` or a callback's panic; a
    /// failed expansion panics with it.
    pub failure: Option<String>,
}

// The accessors are `#[inline(always)]`: a user's dev profile builds the macros unoptimized, where
// each call pays its whole prologue and epilogue; inlined, the handle arithmetic is a few
// instructions where it is used. Not `take_stream` and `take_tree`: each is called once per
// consuming operation, and inlined it would be copied into every one of them.
impl Context {
    /// The context of an expansion starting now, here on the stack.
    pub fn new() -> Context {
        let here = 0u8;
        Context::started_at(
            clock_reading(),
            &here as *const u8 as usize,
            counter_reading(),
        )
    }

    /// The context of an expansion whose clock read `reading` nanoseconds, whose state lives at
    /// `place` and whose processor's counter read `count`. The salt needs no state of ours: no
    /// count of expansions, which would be global, and no `RandomState`, whose keys are
    /// thread-local. Each step of the mix is a bijection of one input given the others, so two
    /// expansions that differ in any one input have unrelated salts; the counter is the input
    /// that differs where a coarse clock reads the same twice at one stack depth.
    pub fn started_at(reading: u64, place: usize, count: u64) -> Context {
        let mixed = mix(mix(mix(reading) ^ place as u64) ^ count);
        Context {
            salt: ((mixed >> 32) as u32 & (SALT_BIT - 1)) | SALT_BIT,
            objects: Vec::new(),
            spans: Vec::new(),
            texts: Vec::new(),
            failure: None,
        }
    }

    /// The handle of the last entry of a table of `kind` that is now `length` long, so of index
    /// `length - 1`.
    #[inline(always)]
    fn handle(&self, length: usize, kind: u32) -> Handle {
        if length >= SALT_BIT as usize {
            too_many_handles();
        }
        (length as u32 ^ self.salt) | kind
    }

    /// The index `handle` stands for among handles of `kind`; past the end of every table when it
    /// is not one.
    #[inline(always)]
    fn index(&self, handle: Handle, kind: u32) -> usize {
        if handle & SPAN_BIT != kind {
            return usize::MAX;
        }
        ((handle & !SPAN_BIT) ^ self.salt).wrapping_sub(1) as usize
    }

    #[inline(always)]
    pub fn insert(&mut self, object: Object) -> Handle {
        self.objects.push(object);
        self.handle(self.objects.len(), 0)
    }

    #[inline(always)]
    pub fn object(&mut self, handle: Handle) -> Option<&mut Object> {
        let index = self.index(handle, 0);
        self.objects.get_mut(index)
    }

    /// The live object behind `handle`, which is given back by this.
    #[inline(always)]
    pub fn take(&mut self, handle: Handle) -> Option<Object> {
        match std::mem::replace(self.object(handle)?, Object::Released) {
            Object::Released => None,
            object => Some(object),
        }
    }

    /// The stream behind `handle`, given back by this; anything else behind it stays as it is.
    pub fn take_stream(&mut self, handle: Handle) -> Result<TokenStream, Status> {
        let slot = self.object(handle).ok_or(abi::BAD_HANDLE)?;
        match std::mem::replace(slot, Object::Released) {
            Object::Stream(stream) => Ok(stream),
            other => {
                *slot = other;
                Err(abi::BAD_HANDLE)
            }
        }
    }

    /// The tree behind `handle`, given back by this; anything else behind it stays as it is.
    pub fn take_tree(&mut self, handle: Handle) -> Option<TokenTree> {
        let slot = self.object(handle)?;
        match std::mem::replace(slot, Object::Released) {
            Object::Tree(tree) => Some(tree),
            other => {
                *slot = other;
                None
            }
        }
    }

    #[inline(always)]
    pub fn span_handle(&mut self, span: Span) -> Handle {
        self.spans.push(span);
        self.handle(self.spans.len(), SPAN_BIT)
    }

    /// The span behind `handle`, or `BAD_HANDLE` when it is no span handle of this expansion.
    #[inline(always)]
    pub fn span(&self, handle: Handle) -> Result<Span, Status> {
        let index = self.index(handle, SPAN_BIT);
        self.spans.get(index).copied().ok_or(abi::BAD_HANDLE)
    }

    /// How many handles this expansion has made, spans included.
    #[allow(dead_code)] // read only by the misuse runner of tests/macros
    pub fn handles_made(&self) -> usize {
        self.objects.len() + self.spans.len()
    }

    /// Keeps `text` until the expansion returns and hands out a view of it.
    pub fn text(&mut self, text: String) -> Str {
        let view = Str {
            ptr: text.as_ptr(),
            len: text.len(),
        };
        self.texts.push(text);
        view
    }
}

/// The wall clock in nanoseconds since 1970, or before it for a clock set back that far: only
/// its change from one expansion to the next matters.
fn clock_reading() -> u64 {
    match SystemTime::now().duration_since(UNIX_EPOCH) {
        Ok(time) => nanoseconds(time),
        Err(before) => nanoseconds(before.duration()).wrapping_neg(),
    }
}

#[inline(always)]
fn nanoseconds(time: Duration) -> u64 {
    time.as_secs()
        .wrapping_mul(1_000_000_000)
        .wrapping_add(u64::from(time.subsec_nanos()))
}

/// The processor's own counter, read where the machine lets every program read it: the
/// time-stamp counter on x86 and x86-64, the virtual counter `CNTVCT_EL0` on AArch64 (Linux, macOS
/// and Windows all open it to user code). It moves at least once between the starts of two
/// expansions, which are a whole expansion apart, whatever the wall clock's resolution. 0 on other
/// machines, where the clock and the stack place are all there is to mix.
#[inline(always)]
fn counter_reading() -> u64 {
    #[cfg(target_arch = "x86_64")]
    // SAFETY: `rdtsc` exists on every x86-64 processor and reads no memory.
    let count = unsafe { core::arch::x86_64::_rdtsc() };
    #[cfg(target_arch = "x86")]
    // SAFETY: as above, on every x86 processor Rust targets.
    let count = unsafe { core::arch::x86::_rdtsc() };
    #[cfg(target_arch = "aarch64")]
    let count = {
        let count: u64;
        // SAFETY: reads one system register that every AArch64 system opens to user code, and
        // touches neither memory, the stack nor the flags.
        unsafe {
            core::arch::asm!(
                "mrs {}, cntvct_el0",
                out(reg) count,
                options(nomem, nostack, preserves_flags)
            )
        };
        count
    };
    #[cfg(not(any(target_arch = "x86_64", target_arch = "x86", target_arch = "aarch64")))]
    let count = 0;
    count
}

/// splitmix64's finalizer: every bit of the result depends on every bit of `z`, so inputs one
/// apart give outputs as unrelated as any two.
#[inline(always)]
fn mix(mut z: u64) -> u64 {
    z = (z ^ (z >> 30)).wrapping_mul(0xbf58_476d_1ce4_e5b9);
    z = (z ^ (z >> 27)).wrapping_mul(0x94d0_49bb_1331_11eb);
    z ^ (z >> 31)
}

/// A panic here is caught by the callback's guard and ends the expansion as a failure of the
/// host: a billion tokens in one expansion cannot be told apart by 30 bits. Out of line, so that
/// the panic's formatting is not copied into every inlined `insert` and `span_handle`.
#[cold]
#[inline(never)]
fn too_many_handles() -> ! {
    panic!("too many handles for one expansion")
}

#[cfg(test)]
mod tests {
    use super::*;

    type Neighbours = (&'static str, u64, usize, Option<u64>);

    /// Two expansions close in time, through the seam: how far the later one's clock reading,
    /// stack place and counter reading are from the earlier one's; what a row does not name is
    /// equal. A row without a counter reads 0 in both, as a machine without one does.
    const NEIGHBOURS: [Neighbours; 6] = [
        ("counts 1 apart", 0, 0, Some(1)),
        ("counts 300 apart", 0, 0, Some(300)),
        ("counts 3000 apart", 0, 0, Some(3000)),
        ("no counter, 16 bytes apart on the stack", 0, 16, None),
        ("no counter, readings 1 ns apart", 1, 0, None),
        ("no counter, readings 1 ms apart", 1_000_000, 0, None),
    ];
    const FIRST_READING: u64 = 1_766_300_000_000_000_000;
    const PLACE: usize = 0x3a5c_e4d0;
    const FIRST_COUNT: u64 = 0x0000_1f3a_9c2e_5b10;

    /// The earlier and the later context of the `trial`th pair of neighbours.
    fn pair(trial: u64, (_, later, beside, counted): Neighbours) -> (Context, Context) {
        let reading = FIRST_READING + trial * 1_000_003;
        let (count, ticks) = match counted {
            Some(ticks) => (FIRST_COUNT + trial * 7_777_777, ticks),
            None => (0, 0),
        };
        (
            Context::started_at(reading, PLACE, count),
            Context::started_at(reading + later, PLACE + beside, count + ticks),
        )
    }

    #[test]
    fn a_stream_of_an_earlier_expansion_is_refused_and_takes_nothing() {
        const STREAMS: usize = 64;
        for neighbours in NEIGHBOURS {
            for trial in 0..1000 {
                let (mut earlier, mut later) = pair(trial, neighbours);
                let stale: Vec<Handle> = (0..STREAMS)
                    .map(|_| earlier.insert(Object::Stream(TokenStream::new())))
                    .collect();
                let live: Vec<Handle> = (0..STREAMS)
                    .map(|_| later.insert(Object::Stream(TokenStream::new())))
                    .collect();
                for &handle in &stale {
                    assert!(
                        later.take_stream(handle).is_err(),
                        "{}, trial {trial}: handle {handle:#x} was taken",
                        neighbours.0
                    );
                }
                for &handle in &live {
                    assert!(later.take_stream(handle).is_ok(), "{}", neighbours.0);
                }
            }
        }
    }

    /// How often a handle of the earlier expansion decodes, in the later one, to an index below
    /// `2^20`: the chance that it is taken for one of the later expansion's handles once that has
    /// made `2^20` of its kind. The salts have 30 free bits, so unrelated salts give `2^20 / 2^30`,
    /// and an expansion of `n` handles `n / 2^30`. Prints the figure (`cargo test -- --nocapture`).
    #[test]
    fn a_stale_handle_is_taken_for_a_live_one_as_rarely_as_unrelated_salts_give() {
        const TRIALS: u64 = 1 << 20;
        const REACH: usize = 1 << 20;
        let expected = TRIALS as f64 * REACH as f64 / f64::from(SALT_BIT);
        for neighbours in NEIGHBOURS {
            let taken = (0..TRIALS)
                .filter(|&trial| {
                    let (earlier, later) = pair(trial, neighbours);
                    later.index(earlier.handle(1, 0), 0) < REACH
                })
                .count();
            eprintln!(
                "{}: {taken} of {TRIALS} stale handles within 2^20 handles, {expected} expected",
                neighbours.0
            );
            // Eight standard deviations of the binomial count either side.
            let spread = 8.0 * expected.sqrt();
            assert!(
                (taken as f64 - expected).abs() < spread,
                "{}: {taken} of {TRIALS}",
                neighbours.0
            );
        }
    }

    /// Handle 0 means "no handle": no salt turns an index into it, not even the index equal to the
    /// salt.
    #[test]
    fn no_salt_makes_a_handle_of_0() {
        for neighbours in NEIGHBOURS {
            for trial in 0..16 {
                let (earlier, later) = pair(trial, neighbours);
                for cx in [earlier, later] {
                    let index = (cx.salt & (SALT_BIT - 1)) as usize;
                    assert_ne!(cx.handle(index, 0), 0, "{}, trial {trial}", neighbours.0);
                }
            }
        }
    }

    /// The counter is what tells apart two expansions that a coarse clock reads alike, so it must
    /// move within less time than an expansion takes: across the shortest pause the system
    /// sleeps. Elsewhere there is none.
    #[test]
    fn the_counter_moves_between_the_starts_of_two_expansions() {
        let before = counter_reading();
        std::thread::sleep(Duration::from_micros(1));
        let after = counter_reading();
        if cfg!(any(
            target_arch = "x86_64",
            target_arch = "x86",
            target_arch = "aarch64"
        )) {
            assert_ne!(before, after, "the counter read {before} across the pause");
        } else {
            assert_eq!((before, after), (0, 0));
        }
    }
}
