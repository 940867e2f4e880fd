package com.quillbay.zav;

/** One typed value of the host: an int, a float or a string. */
public final class Atom {
    public static final int INT = 1;
    public static final int FLOAT = 2;
    public static final int STRING = 3;

    private final int type;
    private final int i;
    private final float f;
    private final String s;

    private Atom(int type, int i, float f, String s) {
        this.type = type;
        this.i = i;
        this.f = f;
        this.s = s;
    }

    public static Atom newAtom(int v) { return new Atom(INT, v, v, null); }

    public static Atom newAtom(float v) { return new Atom(FLOAT, (int) v, v, null); }

    /** A null string is the empty string. */
    public static Atom newAtom(String v) { return new Atom(STRING, 0, 0f, v == null ? "" : v); }

    public int getType() { return type; }

    /** Numbers convert into each other; a string reads as 0. */
    public int getInt() { return i; }

    public float getFloat() { return f; }

    /** The text of a string atom; a number reads as its decimal text. */
    public String getString() {
        switch (type) {
            case INT: return Integer.toString(i);
            case FLOAT: return Float.toString(f);
            default: return s;
        }
    }

    @Override
    public boolean equals(Object o) {
        if (!(o instanceof Atom)) return false;
        Atom a = (Atom) o;
        if (a.type != type) return false;
        switch (type) {
            case INT: return a.i == i;
            case FLOAT: return Float.compare(a.f, f) == 0;
            default: return a.s.equals(s);
        }
    }

    @Override
    public int hashCode() { return type == STRING ? s.hashCode() : type * 31 + Float.hashCode(f) + i; }

    @Override
    public String toString() { return getString(); }
}
