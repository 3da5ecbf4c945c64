# One deck with every directive the reader knows: includes (the first with id offsets),
# a parameter, an ~if/~else pair, a ~repeat block and a brace block.
*PARAMETER
n_rep = 2
mode = 1 "selects the branch"
*INCLUDE
part_a.k
0, 0, 0, 100, 200, 300, 400, 500
*INCLUDE
part_b.k
~if [%mode == 1]
*OUTPUT_DEBUG
"branch one with mode [%mode]"
~else
*OUTPUT_DEBUG
"branch two"
~end_if
~repeat [%n_rep]
*OUTPUT_DEBUG
"cycle [r1] of [%n_rep]"
~end_repeat
{
*OUTPUT_DEBUG
"hidden by the braces"
}
*END
