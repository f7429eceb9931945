//! A reference encoder for the expected octets of identifiers, written apart from the library.

/// The arcs in base 128, most significant group first, bit 7 set on all but each arc's last.
pub fn base128(arcs: impl IntoIterator<Item = u128>) -> Vec<u8> {
    let mut octets = Vec::new();
    for arc in arcs {
        let start = octets.len();
        let mut rest = arc;
        octets.push((rest & 0x7f) as u8);
        while {
            rest >>= 7;
            rest != 0
        } {
            octets.push(0x80 | (rest & 0x7f) as u8);
        }
        octets[start..].reverse();
    }
    octets
}
