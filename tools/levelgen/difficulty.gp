# The difficulty score of every level, its season's mean and the wheel size, from the generator's
# plot data:  gnuplot -e "data='difficulty.tsv'; out='difficulty.png'" difficulty.gp
set terminal pngcairo size 1400,700 font "DejaVu Sans,11"
set output out
set title "Difficulty of the 5000 levels (seasons of 25) and wheel size"
set xlabel "level"
set ylabel "difficulty score"
set y2label "wheel letters"
set xrange [1:5000]
set yrange [0:*]
set y2range [0:10]
set ytics nomirror
set y2tics 1
set grid xtics ytics
set key top left
plot data using 1:2 with points pt 7 ps 0.25 lc rgb "#3060c0" title "difficulty of a level", \
     data using 1:5 with lines lw 1.5 lc rgb "#20a040" title "mean of its season", \
     data using 1:3 axes x1y2 with steps lw 2 lc rgb "#d04020" title "wheel letters"
