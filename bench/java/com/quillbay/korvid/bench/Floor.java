package com.quillbay.korvid.bench;

import com.quillbay.zav.Atom;

/** Natives of the bridge's shapes that the benchmarks register as empty functions: the JNI floor. */
public final class Floor {
    public native Atom[] send(String message, float v);

    public native float[] getcellFloat(int[] cell);

    public native int[] getcell3dInt(int x, int y, int z);

    public native void setcell(int[] cell, float[] values);
}
