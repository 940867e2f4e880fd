package com.quillbay.korvid;

import com.quillbay.zav.Atom;

/** A library object made by class name ("kvd.op", "kvd.matrix", ...) and driven by messages. */
public class KorvidObject {
    /** The library object this stands for; 0 for none. Only the natives read it. */
    private long _p_obj;

    public KorvidObject(String className, Atom[] args) {
        _p_obj = _new(className, args);
    }

    private native long _new(String className, Atom[] args);

    private native void _free();

    /** Frees the library object; afterwards every native answers empty. */
    public native void freePeer();

    public native Atom[] bang();

    public native Atom[] send(int v);

    public native Atom[] send(float v);

    public native Atom[] send(String message, Atom[] args);

    public native Atom[] send(String message, int v);

    public native Atom[] send(String message, int[] v);

    public native Atom[] send(String message, float v);

    public native Atom[] send(String message, float[] v);

    public native Atom[] send(String message, String v);

    public native Atom[] send(String message, String[] v);

    public native boolean setAttr(String name, Atom[] v);

    public native boolean setAttr(String name, int v);

    public native boolean setAttr(String name, int[] v);

    public native boolean setAttr(String name, float v);

    public native boolean setAttr(String name, float[] v);

    public native boolean setAttr(String name, String v);

    public native boolean setAttr(String name, String[] v);

    public native Atom[] getAttr(String name);

    public native int getAttrInt(String name);

    public native int[] getAttrIntArray(String name);

    public native float getAttrFloat(String name);

    public native float[] getAttrFloatArray(String name);

    public native String getAttrString(String name);

    public native String[] getAttrStringArray(String name);

    public native String getRegisteredName();

    /** Inputs and outputs: a KorvidMatrix, a registered name, or an Object[] of them. */
    public native boolean matrixcalc(Object inputs, Object outputs);

    public native String getKorvidClass();

    public native boolean understands(String message);
}
