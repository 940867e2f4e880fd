package com.quillbay.korvid.test;

import static com.quillbay.korvid.test.Peers.atoms;

import com.quillbay.korvid.KorvidMatrix;
import java.util.Arrays;

/** The matrix natives: cells on a real matrix, and the copies as tables of cases. */
final class MatrixCases {
    static void run(Check c) {
        cells(c);
        vectors(c);
        conversions(c);
        whole(c);
        beyondTheEdges(c);
    }

    static KorvidMatrix matrix(int planes, String type, int... dim) {
        Object[] args = new Object[2 + dim.length];
        args[0] = planes;
        args[1] = type;
        for (int i = 0; i < dim.length; i++) args[2 + i] = dim[i];
        return new KorvidMatrix(atoms(args));
    }

    /** A 10 x 5 char matrix of 4 planes whose value k (in storage order) is k % 256. */
    static KorvidMatrix counting() {
        KorvidMatrix m = matrix(4, "char", 10, 5);
        int[] values = new int[200];
        for (int k = 0; k < values.length; k++) values[k] = k % 256;
        m.copyArrayToMatrix(values);
        return m;
    }

    static void cells(Check c) {
        KorvidMatrix m = matrix(1, "float32", 3, 3);
        m.setcell(new int[] {2, 1}, new float[] {0.25f});
        c.equal(new float[] {0.25f}, m.getcellFloat(new int[] {2, 1}), "setcell then getcellFloat");
        m.setcell(new int[] {0, 0}, 0, 1.5);
        c.equal(new double[] {1.5}, m.getcellDouble(new int[] {0, 0}), "setcell of one plane");
        c.equal(null, m.getcellFloat(new int[] {3, 0}), "a cell outside the matrix");
        m.setall(new double[] {2});
        c.equal(new int[] {2}, m.getcell3dInt(1, 1, 0), "setall");
        c.equal(atoms(2f), m.getcell3d(2, 2, 0), "getcell3d as atoms");
        m.freePeer();
    }

    static void vectors(Check c) {
        KorvidMatrix m = counting();
        float[] row = new float[40];
        c.equal(40, m.copyVectorToArray(0, new int[] {0, 2}, row, 0, 0), "row 2 answers 40");
        float[] want = new float[40];
        for (int k = 0; k < 40; k++) want[k] = (float) ((80 + k) * (1.0 / 255));
        c.equal(want, row, "row 2 as c/255");
        KorvidMatrix half = matrix(4, "char", 1, 1);
        half.copyArrayToMatrix(new int[] {128, 0, 0, 0});
        float[] one = new float[4];
        half.copyVectorToArray(0, null, one, 0, 0);
        c.equal(0.501960814f, one[0], "128 gives 0.501960814f");

        int[] column = new int[20];
        c.equal(20, m.copyVectorToArray(1, new int[] {3, 0}, column, 0, 0), "column 3 answers 20");
        c.equal(new int[] {12, 13, 14, 15}, Arrays.copyOf(column, 4), "column 3 starts at cell 3");
        c.equal(172, column[16], "and goes down the rows");

        int[] far = new int[8], clamped = new int[8];
        c.equal(m.copyVectorToArray(0, new int[] {9, 0}, clamped, 0, 0),
                m.copyVectorToArray(0, new int[] {100, -5}, far, 0, 0), "offsets 100 and -5 act as 9 and 0");
        c.equal(clamped, far, "the same values");
        int[] d31 = new int[8], d40 = new int[8];
        c.equal(m.copyVectorToArray(31, new int[] {2, 3}, d31, 0, 0),
                m.copyVectorToArray(40, new int[] {2, 3}, d40, 0, 0), "dim 40 acts as 31");
        c.equal(d31, d40, "the same values");

        int[] seven = new int[8];
        Arrays.fill(seven, -1);
        c.equal(7, m.copyVectorToArray(0, null, seven, 7, 0), "count 7 answers 7");
        c.equal(new int[] {0, 1, 2, 3, -1, -1, -1, -1}, seven, "one whole cell; 4 to 6 as they were");

        int[] shifted = new int[6];
        c.equal(4, m.copyVectorToArray(0, new int[] {9, 4}, shifted, 0, 2), "arrayoffset 2 leaves room for 4");
        c.equal(new int[] {0, 0, 196, 197, 198, 199}, shifted, "values from arrayoffset on");

        KorvidMatrix p = matrix(4, "char", 3);
        c.equal(3, p.copyArrayToVectorPlanar(5, 0, null, new int[] {7, 8, 9}, 0, 0), "plane 5 writes 3 cells");
        int[] all = new int[12];
        p.copyMatrixToArray(all);
        c.equal(new int[] {0, 7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0}, all, "plane 5 acts as plane 1");
        p.copyArrayToVectorPlanar(-1, 0, null, new int[] {5}, 1, 0);
        int[] plane3 = new int[3];
        p.copyVectorToArrayPlanar(3, 0, null, plane3, 0, 0);
        c.equal(new int[] {5, 0, 0}, plane3, "plane -1 is plane 3");
        for (KorvidMatrix x : new KorvidMatrix[] {m, half, p}) x.freePeer();
    }

    static void conversions(Check c) {
        KorvidMatrix v = matrix(1, "char", 4);
        v.copyArrayToVector(0, null, new float[] {1f, 2f, -0.5f, Float.NaN}, 0, 0);
        int[] got = new int[4];
        v.copyMatrixToArray(got);
        c.equal(new int[] {255, 255, 0, 0}, got, "vector floats 1, 2, -0.5, NaN to char");
        v.copyArrayToVector(0, null, new int[] {300, -4, 17, 255}, 0, 0);
        v.copyMatrixToArray(got);
        c.equal(new int[] {255, 0, 17, 255}, got, "vector ints clamp");
        v.copyArrayToMatrix(new float[] {1f, 300f, -1f, Float.NaN});
        v.copyMatrixToArray(got);
        c.equal(new int[] {1, 44, 255, 0}, got, "whole floats keep their low 8 bits");
        v.copyArrayToMatrix(new int[] {300, 256, -1, 7});
        v.copyMatrixToArray(got);
        c.equal(new int[] {44, 0, 255, 7}, got, "whole ints keep their low 8 bits");
        float[] unscaled = new float[4];
        v.copyMatrixToArray(unscaled);
        c.equal(new float[] {44f, 0f, 255f, 7f}, unscaled, "whole chars are not scaled");

        KorvidMatrix l = matrix(1, "long", 3);
        l.copyArrayToVector(0, null, new double[] {2.9, -2.9, 1e20}, 0, 0);
        l.copyMatrixToArray(got = new int[3]);
        c.equal(new int[] {2, -2, Integer.MAX_VALUE}, got, "doubles truncate and saturate into long");
        KorvidMatrix f = matrix(1, "float32", 2);
        f.copyArrayToMatrix(new float[] {Float.NaN, 3e9f});
        f.copyMatrixToArray(got = new int[2]);
        c.equal(new int[] {0, Integer.MAX_VALUE}, got, "float32 to int: NaN 0, saturating");
        for (KorvidMatrix x : new KorvidMatrix[] {v, l, f}) x.freePeer();
    }

    static void whole(Check c) {
        KorvidMatrix d = matrix(2, "float64", 2, 2);
        double[] ten = new double[10];
        Arrays.fill(ten, -1);
        c.equal(0, d.copyArrayToMatrix(new double[] {1, 2, 3, 4, 5, 6, 7, 8, 9}), "9 values into 8 answer 0");
        c.equal(8, d.copyMatrixToArray(ten), "8 values into 10");
        c.equal(new double[] {0, 0, 0, 0, 0, 0, 0, 0, -1, -1}, ten, "nothing changed by the 9 values");
        c.equal(8, d.copyArrayToMatrix(new double[] {1, 2, 3, 4, 5, 6, 7, 8}), "8 values in");
        d.copyMatrixToArray(ten);
        c.equal(new double[] {1, 2, 3, 4, 5, 6, 7, 8, -1, -1}, ten, "planes fastest");
        c.equal(new double[] {3, 4}, d.getcellDouble(new int[] {1, 0}), "cell 1 0 holds values 3 and 4");
        c.equal(0, d.copyMatrixToArray(new double[7]), "into 7 answers 0");

        KorvidMatrix px = matrix(4, "char", 1, 1);
        c.equal(1, px.copyPackedIntArrayToMatrix(new int[] {0x11223344}), "packed answers 1");
        c.equal(new int[] {17, 34, 51, 68}, px.getcellInt(new int[] {0, 0}), "packed bytes, most significant first");
        KorvidMatrix wide = matrix(4, "char", 3, 2);
        c.equal(4, wide.copyPackedIntArrayToMatrix(new int[] {1, 2, 3, 4}), "stops when the array ends");
        c.equal(new int[] {0, 0, 0, 4}, wide.getcellInt(new int[] {0, 1}), "the fourth cell is the next row's first");
        c.equal(0, matrix(4, "float32", 1, 1).copyPackedIntArrayToMatrix(new int[] {1}), "packed on float32 answers 0");

        // Rows of 3 chars are padded in memory; the copies go by the strides.
        KorvidMatrix padded = matrix(1, "char", 3, 2);
        c.equal(6, padded.copyArrayToMatrix(new int[] {1, 2, 3, 4, 5, 6}), "padded rows in");
        c.equal(new int[] {4}, padded.getcellInt(new int[] {0, 1}), "second row starts with 4");
        int[] six = new int[6];
        padded.copyMatrixToArray(six);
        c.equal(new int[] {1, 2, 3, 4, 5, 6}, six, "padded rows out");
        for (KorvidMatrix x : new KorvidMatrix[] {d, px, wide, padded}) x.freePeer();
    }

    static void beyondTheEdges(Check c) {
        KorvidMatrix m = counting();
        Object[][] empty = {
            {"vector to empty", m.copyVectorToArray(0, null, new int[0], 0, 0)},
            {"empty to vector", m.copyArrayToVector(0, null, new float[0], 5, -3)},
            {"planar from empty", m.copyArrayToVectorPlanar(0, 0, null, new double[0], 0, 0)},
            {"empty to matrix", m.copyArrayToMatrix(new int[0])},
            {"matrix to empty", m.copyMatrixToArray(new float[0])},
            {"packed empty", m.copyPackedIntArrayToMatrix(new int[0])},
            {"null array", m.copyVectorToArray(0, null, (int[]) null, 0, 0)},
        };
        for (Object[] row : empty) c.equal(0, row[1], (String) row[0] + " answers 0");
        int[] after = new int[200];
        m.copyMatrixToArray(after);
        c.equal(199 % 256, after[199], "and nothing was touched");
        int[] first = new int[40];
        int[] offsets = new int[40];
        offsets[0] = 1;
        offsets[39] = 1000;  // only the first 32 entries count
        c.equal(36, m.copyVectorToArray(0, offsets, first, 0, 0), "offsets beyond 32 do not count");
        KorvidMatrix s = matrix(1, "symbol", 2);
        int[] keep = {-1, -1};
        c.equal(2, s.copyVectorToArray(0, null, keep, 0, 0), "a symbol matrix answers the count");
        c.equal(new int[] {-1, -1}, keep, "and converts nothing");
        c.equal(0, s.copyMatrixToArray(keep), "whole copies of symbols answer 0");
        m.freePeer();
        c.equal(0, m.copyMatrixToArray(after), "a freed matrix answers 0");
        c.equal(null, m.getcellInt(new int[] {0, 0}), "and has no cells");
        s.freePeer();
    }

    private MatrixCases() {}
}
