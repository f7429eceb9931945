//! Token shapes that plain source cannot write, handed to the macros of x690-literals.
