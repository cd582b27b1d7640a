# The difficulty score and the wheel size of every level, from the generator's plot data.
# gnuplot -e "data='difficulty.tsv'; out='difficulty.png'" difficulty.gp
set terminal pngcairo size 1400,700 font "DejaVu Sans,11"
set output out
set title "Difficulty of every level (points: seasons of 25 levels) and wheel size"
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
plot data using 1:2 with points pt 7 ps 0.25 lc rgb "#3060c0" title "difficulty", \
     data using 1:3 axes x1y2 with steps lw 2 lc rgb "#d04020" title "wheel letters"
