package com.quillbay.korvid;

import com.quillbay.zav.Atom;

/** A named library matrix: [name] [planecount [type [dim ...]]]. */
public class KorvidMatrix extends KorvidObject {
    public KorvidMatrix(Atom[] args) {
        super("kvd.matrix", args);
    }

    public native Atom[] getcell3d(int x, int y, int z);

    public native int[] getcellInt(int[] cell);

    public native int[] getcell3dInt(int x, int y, int z);

    public native float[] getcellFloat(int[] cell);

    public native float[] getcell3dFloat(int x, int y, int z);

    public native double[] getcellDouble(int[] cell);

    public native double[] getcell3dDouble(int x, int y, int z);

    public native void setall(double[] values);

    public native void setcell(int[] cell, int[] values);

    public native void setcell(int[] cell, float[] values);

    public native void setcell(int[] cell, double[] values);

    public native void setcell(int[] cell, int plane, int value);

    public native void setcell(int[] cell, int plane, float value);

    public native void setcell(int[] cell, int plane, double value);

    public native void setcell3d(int x, int y, int z, int[] values);

    public native void setcell3d(int x, int y, int z, float[] values);

    public native void setcell3d(int x, int y, int z, double[] values);

    public native int copyVectorToArray(int dim, int[] offset, int[] values, int count, int arrayoffset);

    public native int copyVectorToArray(int dim, int[] offset, float[] values, int count, int arrayoffset);

    public native int copyVectorToArray(int dim, int[] offset, double[] values, int count, int arrayoffset);

    public native int copyVectorToArrayPlanar(int plane, int dim, int[] offset, int[] values, int count,
                                              int arrayoffset);

    public native int copyVectorToArrayPlanar(int plane, int dim, int[] offset, float[] values, int count,
                                              int arrayoffset);

    public native int copyVectorToArrayPlanar(int plane, int dim, int[] offset, double[] values, int count,
                                              int arrayoffset);

    public native int copyArrayToVector(int dim, int[] offset, int[] values, int count, int arrayoffset);

    public native int copyArrayToVector(int dim, int[] offset, float[] values, int count, int arrayoffset);

    public native int copyArrayToVector(int dim, int[] offset, double[] values, int count, int arrayoffset);

    public native int copyArrayToVectorPlanar(int plane, int dim, int[] offset, int[] values, int count,
                                              int arrayoffset);

    public native int copyArrayToVectorPlanar(int plane, int dim, int[] offset, float[] values, int count,
                                              int arrayoffset);

    public native int copyArrayToVectorPlanar(int plane, int dim, int[] offset, double[] values, int count,
                                              int arrayoffset);

    public native int copyPackedIntArrayToMatrix(int[] packed);

    public native int copyMatrixToArray(int[] values);

    public native int copyMatrixToArray(float[] values);

    public native int copyMatrixToArray(double[] values);

    public native int copyArrayToMatrix(int[] values);

    public native int copyArrayToMatrix(float[] values);

    public native int copyArrayToMatrix(double[] values);
}
