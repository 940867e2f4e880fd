/* The expression evaluator: the kvd_expr operator, its tokens, parser and tables, and the matrix
 * functions that fill the result matrices of its variables. */
#ifndef KVD_EXPR_H
#define KVD_EXPR_H

#include "kvd_base.h"
#include "kvd_matrix.h"
#include "kvd_tree.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KVD_EXPR_MAXEXPRS 32
/* Bounds on what one expression text may cost. */
#define KVD_EXPR_MAXLENGTH 65536 /* characters */
#define KVD_EXPR_MAXDEPTH 256    /* levels of nesting */

/* Token types. */
enum {
    KVD_EXPR_TOKEN_UNKNOWN = 0,
    KVD_EXPR_TOKEN_WORD = 1,
    KVD_EXPR_TOKEN_NUMBER = 2,
    KVD_EXPR_TOKEN_SPECIAL = 3,
    KVD_EXPR_TOKEN_LPAREN = 4,
    KVD_EXPR_TOKEN_RPAREN = 5,
    KVD_EXPR_TOKEN_COMMA = 6,
    KVD_EXPR_TOKEN_SEMI = 7,      /* never produced */
    KVD_EXPR_TOKEN_GROUP = 8,
    KVD_EXPR_TOKEN_INOP = 9,
    KVD_EXPR_TOKEN_OP = 10,
    KVD_EXPR_TOKEN_VARIABLE = 11,
    KVD_EXPR_TOKEN_CONSTANT = 12, /* never produced */
    KVD_EXPR_TOKEN_ATTRIBUTE = 13 /* never produced */
};

/* The thing of every node of an expression tree. It owns data, functorobj and functorinput. */
typedef struct kvd_expr_token {
    kvd_object_header ob;
    int64_t type;      /* attribute "type" */
    int64_t cacheok;   /* set while preparing an evaluation: the result matrix may be reused */
    int64_t visited;   /* set once infix conversion has descended into the node */
    zav_atom val;      /* symbol for words, specials, brackets, commas; float for numbers; long 0
                          for groups; attribute "val" */
    void *data;        /* the node's result matrix */
    void *functorobj;  /* the cached functor evaluation operator of a functor call */
    void *functorinput;/* the matrix of a functor call's coordinates */
    /* Set while preparing, read by the evaluation that follows: */
    int64_t always;    /* the subtree holds an input function: recomputed on every call */
    int64_t deferred;  /* computed where its values are read (the output, or an operator above it
                          that is computed so): its result matrix is neither filled nor needed */
} kvd_expr_token;

/* The expression operator. */
typedef struct kvd_expr {
    kvd_object_header ob;
    zav_symbol *expr[KVD_EXPR_MAXEXPRS]; /* attribute "expr" */
    int64_t count;                       /* expressions set, 0..32 */
    int64_t parseindex;                  /* the expression being parsed */
    kvd_tree *trees[KVD_EXPR_MAXEXPRS];  /* one per expression; null where parsing failed; owned */
    zav_symbol *precision;               /* element type of the result matrices; attribute */
    zav_hashtab *extraops;               /* further operator words; none unless a caller adds one */
    zav_hashtab *extraconstants;         /* further constants: word -> address of a double */
    int64_t verbose;                     /* dump the tree after each parse stage; attribute */
    int64_t plane;                       /* the output plane being computed */
    int64_t cache;                       /* result matrices may be reused; attribute */
    void *lock;  /* held by the setters of "expr", "precision" and "cache" and by "matrix_calc" for
                    its whole run, so trees are never freed under a calculation */
} kvd_expr;

/* A matrix function: fills the result matrix of node's token; 0, or 'EROR' without node, token
 * or result matrix. calcinfo is the output's record with the precision as type and one plane. */
typedef kvd_err (*kvd_expr_mxfn_fn)(kvd_expr *expr, kvd_tree_node *node, void *inputs,
                                    kvd_matrix_info *calcinfo, long first, long second, long third);

/* One entry of the matrix-function table. */
typedef struct kvd_expr_mxfn {
    kvd_object_header ob;
    kvd_expr_mxfn_fn fn;
    int64_t first;
    int64_t second;
    int64_t third;
    int64_t always; /* runs on every preparation and marks every node above for recomputation */
} kvd_expr_mxfn;

/* One infix-operator record. */
typedef struct kvd_expr_infixop {
    kvd_object_header ob;
    zav_symbol *infix;
    zav_symbol *prefix;  /* a name of the operator registry */
    int64_t precedence;  /* 1 binds tightest */
} kvd_expr_infixop;

KVD_EXPORT extern void *_kvd_expr_class;
KVD_EXPORT extern void *_kvd_expr_token_class;
KVD_EXPORT extern void *_kvd_expr_mxfn_class;
KVD_EXPORT extern void *_kvd_expr_infixop_class;
/* The module-wide tables, keyed by symbol, made at start-up and never freed: matrix-function
 * entries (kvd_expr_mxfn), constants (address of a double), infix records (kvd_expr_infixop). */
KVD_EXPORT extern zav_hashtab *_kvd_expr_mxfn_table;
KVD_EXPORT extern zav_hashtab *_kvd_expr_constant_table;
KVD_EXPORT extern zav_hashtab *_kvd_expr_infix_table;

/* Registers kvd_expr and its token classes, compiles the patterns and builds the tables; called
 * once at start-up. */
KVD_EXPORT kvd_err kvd_expr_init(void);

/* ---- the operator ---- */
KVD_EXPORT kvd_expr *kvd_expr_new(void);
KVD_EXPORT void kvd_expr_free(kvd_expr *x);
/* Setter of "expr": frees the trees, takes at most 32 atoms as texts and parses them; 0. */
KVD_EXPORT kvd_err kvd_expr_expr(kvd_expr *x, void *attr, long argc, zav_atom *argv);
KVD_EXPORT kvd_err kvd_expr_resetsyms(kvd_expr *x);
KVD_EXPORT kvd_err kvd_expr_freetrees(kvd_expr *x);
/* "matrix_calc": every plane p of entry 0 of outputs from the tree of slot p mod count, over the
 * inputs list; 'INVP' without an output matrix, 'INVO' when it has no data, else 0. */
KVD_EXPORT kvd_err kvd_expr_matrix_calc(kvd_expr *x, void *inputs, void *outputs);
/* Prepares the children of node for an evaluation: result matrices made or re-shaped by calcinfo,
 * leaves filled, the cache-ok flags set. 0, or 'EROR' (the plane is skipped); *allcached (when
 * given) tells whether every child could be served from the cache. */
KVD_EXPORT kvd_err kvd_expr_prepcalc(kvd_expr *x, kvd_tree_node *node, void *inputs,
                                     kvd_matrix_info *calcinfo, long *allcached);
/* Evaluates a prepared node, node by node: its result matrix, or null. */
KVD_EXPORT void *kvd_expr_treecalc(kvd_expr *x, kvd_tree_node *node);

/* ---- tokens ---- */
KVD_EXPORT kvd_expr_token *kvd_expr_token_new(long type, const zav_atom *val);
KVD_EXPORT void kvd_expr_token_free(kvd_expr_token *x);
/* Sets the result matrix without freeing the one before. */
KVD_EXPORT kvd_err kvd_expr_token_data(kvd_expr_token *x, void *matrix);
KVD_EXPORT void *kvd_expr_token_getdata(kvd_expr_token *x);

/* ---- tokenizer and tree builder ---- */
KVD_EXPORT kvd_err kvd_expr_pcre_init(void);
KVD_EXPORT void kvd_expr_pcre_dispose(void);
KVD_EXPORT kvd_err kvd_expr_sym2tok(kvd_expr *x, long index);
KVD_EXPORT long kvd_expr_token2type(const char *text);
KVD_EXPORT kvd_err kvd_expr_append_token(kvd_expr *x, long index, const char *text);
KVD_EXPORT kvd_err kvd_expr_buildtree(kvd_expr *x, kvd_tree *tree);
KVD_EXPORT long kvd_expr_wordisoperator(kvd_expr *x, zav_symbol *word);
KVD_EXPORT long kvd_expr_wordisfunctor(kvd_expr *x, zav_symbol *word);
KVD_EXPORT void *kvd_expr_wordisexprop(kvd_expr *x, zav_symbol *word);
/* The class of a "kvd." word, loaded on first use; null when there is none. */
KVD_EXPORT void *kvd_expr_wordisclass(kvd_expr *x, zav_symbol *word);
KVD_EXPORT long kvd_expr_wordisconstant(kvd_expr *x, zav_symbol *word, double **result);
KVD_EXPORT zav_symbol *kvd_expr_wordisattribute(kvd_expr *x, zav_symbol *word);
KVD_EXPORT long kvd_expr_specialisinfix(kvd_expr *x, zav_symbol *special);

/* ---- rewriting and the parse driver ---- */
KVD_EXPORT kvd_err kvd_expr_parse(kvd_expr *x);
KVD_EXPORT kvd_err kvd_expr_infix2prefix(kvd_expr *x, kvd_tree_node *node);
KVD_EXPORT kvd_err kvd_expr_cleantree(kvd_expr *x, kvd_tree_node *node);
KVD_EXPORT kvd_err kvd_expr_flattenconstants(kvd_expr *x, kvd_tree_node *node);
KVD_EXPORT kvd_err kvd_expr_printtree(kvd_expr *x, long index);
KVD_EXPORT kvd_err kvd_expr_printtree_helper(kvd_expr *x, kvd_tree_node *node, long depth);

/* ---- tables and matrix functions ---- */
KVD_EXPORT kvd_expr_mxfn *kvd_expr_mxfn_new(kvd_expr_mxfn_fn fn, long first, long second, long third,
                                            long always);
KVD_EXPORT void kvd_expr_mxfn_free(kvd_expr_mxfn *x);
KVD_EXPORT kvd_expr_infixop *kvd_expr_infixop_new(zav_symbol *infix, zav_symbol *prefix, long precedence);
KVD_EXPORT void kvd_expr_infixop_free(kvd_expr_infixop *x);
KVD_EXPORT kvd_err kvd_expr_mxfn_dim(kvd_expr *expr, kvd_tree_node *node, void *inputs,
                                     kvd_matrix_info *calcinfo, long first, long second, long third);
/* second: 0 "norm" (0 to 1), 1 "snorm" (-1 to 1), 2 "cell" (0, 1, 2, ...). */
KVD_EXPORT kvd_err kvd_expr_mxfn_norm(kvd_expr *expr, kvd_tree_node *node, void *inputs,
                                      kvd_matrix_info *calcinfo, long first, long second, long third);
KVD_EXPORT kvd_err kvd_expr_mxfn_input(kvd_expr *expr, kvd_tree_node *node, void *inputs,
                                       kvd_matrix_info *calcinfo, long first, long second, long third);
KVD_EXPORT kvd_err kvd_expr_mxfn_input_plane(kvd_expr *expr, kvd_tree_node *node, void *inputs,
                                             kvd_matrix_info *calcinfo, long first, long second,
                                             long third);
/* A variable that is no key of the table: the registered matrix of that name (or of the name
 * before ".p[n]"), plane expr->plane or n; zeros when nothing is registered. */
KVD_EXPORT kvd_err kvd_expr_mxfn_default(kvd_expr *expr, kvd_tree_node *node);

#ifdef __cplusplus
}
#endif

#endif
