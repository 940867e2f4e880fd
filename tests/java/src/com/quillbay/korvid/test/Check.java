package com.quillbay.korvid.test;

import java.util.Arrays;

/** Counts and prints failed expectations. */
final class Check {
    int failures;

    void that(boolean ok, String what) {
        if (ok) return;
        failures++;
        System.out.println("FAILED: " + what);
    }

    void equal(Object want, Object got, String what) {
        boolean same = want == null ? got == null : want.equals(got);
        if (want instanceof int[] && got instanceof int[]) same = Arrays.equals((int[]) want, (int[]) got);
        if (want instanceof float[] && got instanceof float[]) same = Arrays.equals((float[]) want, (float[]) got);
        if (want instanceof double[] && got instanceof double[]) same = Arrays.equals((double[]) want, (double[]) got);
        if (want instanceof Object[] && got instanceof Object[]) same = Arrays.deepEquals((Object[]) want, (Object[]) got);
        that(same, what + ": want " + show(want) + ", got " + show(got));
    }

    static String show(Object o) {
        if (o instanceof int[]) return Arrays.toString((int[]) o);
        if (o instanceof float[]) return Arrays.toString((float[]) o);
        if (o instanceof double[]) return Arrays.toString((double[]) o);
        if (o instanceof Object[]) return Arrays.deepToString((Object[]) o);
        return String.valueOf(o);
    }
}
