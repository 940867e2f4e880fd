package com.quillbay.korvid;

/** Loaded by the host's Java bridge box when the library starts its Java support. */
public class KorvidInstallUtility {
}
