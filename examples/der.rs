//! Builds a small DER structure from compile-time encodings and prints it as hex:
//!
//! ```text
//! SEQUENCE {
//!   INTEGER 0x00c0ffee            -- a serial number; its first octet has the top bit set
//!   SEQUENCE {                    -- AlgorithmIdentifier
//!     OBJECT IDENTIFIER 1.2.840.113549.1.1.11   -- sha256WithRSAEncryption
//!     NULL
//!   }
//! }
//! ```
//!
//! `cargo run --example der | xxd -r -p | openssl asn1parse -inform DER` reads it back.

use x690_literals::{encode_int, encode_oid};

const SHA256_WITH_RSA: [u8; 9] = encode_oid!(1.2.840 .113549 .1 .1 .11);
const SERIAL: [u8; 3] = encode_int!(0xc0_ff_ee);

/// One DER element: identifier octet, definite short or long length, contents.
fn tlv(tag: u8, contents: &[u8]) -> Vec<u8> {
    let mut element = vec![tag];
    let length = contents.len();
    if length < 0x80 {
        element.push(length as u8);
    } else {
        let octets = length.to_be_bytes();
        let skip = octets.iter().take_while(|&&octet| octet == 0).count();
        element.push(0x80 | (octets.len() - skip) as u8);
        element.extend_from_slice(&octets[skip..]);
    }
    element.extend_from_slice(contents);
    element
}

/// A DER INTEGER of a non-negative value from its unsigned octets: zero needs one 0x00 octet,
/// and a first octet with its top bit set needs a 0x00 in front, or it would read as negative.
fn non_negative_integer(unsigned: &[u8]) -> Vec<u8> {
    let mut contents = Vec::with_capacity(unsigned.len() + 1);
    if unsigned.first().map_or(true, |&first| first & 0x80 != 0) {
        contents.push(0x00);
    }
    contents.extend_from_slice(unsigned);
    tlv(0x02, &contents)
}

fn main() {
    let algorithm = [tlv(0x06, &SHA256_WITH_RSA), tlv(0x05, &[])].concat();
    let body = [non_negative_integer(&SERIAL), tlv(0x30, &algorithm)].concat();
    let der = tlv(0x30, &body);
    let hex: String = der.iter().map(|octet| format!("{octet:02x}")).collect();
    println!("{hex}");
}
