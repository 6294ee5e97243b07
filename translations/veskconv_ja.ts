<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>AvifTarget</name>
    <message>
        <source>AVIF encoder: %s (%s)</source>
        <translation>AVIF エンコーダー: %s (%s)</translation>
    </message>
    <message>
        <source>an AVIF picture is at most %d pixels across, not %d x %d</source>
        <translation>AVIF 画像の幅と高さは %d ピクセルまでです (%d x %d は書けません)</translation>
    </message>
</context>
<context>
    <name>Bitmap</name>
    <message>
        <source>ICC profile dropped: its place in the file is damaged</source>
        <translation>ICC プロファイルを破棄しました: ファイル内のその位置の情報が壊れています</translation>
    </message>
</context>
<context>
    <name>Conversion</name>
    <message>
        <source>%s holds no picture</source>
        <translation>%s には画像がありません</translation>
    </message>
    <message>
        <source>%s converts to the same target and comes first in the list</source>
        <translation>リストで先にある %s が同じターゲットに変換されます</translation>
    </message>
    <message>
        <source>cannot write %s: the picture is %lld x %lld pixels</source>
        <translation>%s を書き込めません: 画像が %lld x %lld ピクセルです</translation>
    </message>
    <message>
        <source>cannot write %s: the resized picture would be %lld pixels across</source>
        <translation>%s を書き込めません: リサイズ後の画像の辺が %lld ピクセルになります</translation>
    </message>
    <message>
        <source>ICC profile dropped: the %s encoder cannot read it, so the colours are converted to sRGB</source>
        <translation>ICC プロファイルを破棄しました: %s エンコーダーが読めないため、色を sRGB に変換します</translation>
    </message>
    <message>
        <source>%s is not a JPEG file: only JPEG data can be carried over without re-encoding; convert it without the lossless transform</source>
        <translation>%s は JPEG ファイルではありません: 再符号化せずに引き継げるのは JPEG データだけです。ロスレス変換なしで変換してください</translation>
    </message>
    <message>
        <source>cannot resize %s without re-encoding; convert it without the lossless transform</source>
        <translation>%s は再符号化なしではリサイズできません。ロスレス変換なしで変換してください</translation>
    </message>
    <message>
        <source>cannot drop the colour profile of %s: its colours would have to be converted to sRGB, which needs re-encoding; keep the profile or convert it without the lossless transform</source>
        <translation>%s のカラー プロファイルは外せません: 色を sRGB に変換することになり、それには再符号化が必要です。プロファイルを残すか、ロスレス変換なしで変換してください</translation>
    </message>
    <message>
        <source>cannot turn %s upright without re-encoding: its %d x %d pixels do not fill whole %d x %d blocks at the edges that EXIF orientation %d moves; convert it without the lossless transform, or keep its stored orientation</source>
        <translation>%s は再符号化なしでは正立させられません: %d x %d ピクセルの画像が、%d x %d のブロックを端まで満たしていません (EXIF の向き %d で動く端)。ロスレス変換なしで変換するか、保存された向きのままにしてください</translation>
    </message>
    <message>
        <source>the source cannot be opened</source>
        <translation>ソースを開けません</translation>
    </message>
    <message>
        <source>the target cannot be made</source>
        <translation>ターゲットを作成できません</translation>
    </message>
    <message>
        <source>the source cannot be read: it is damaged or cut short</source>
        <translation>ソースを読めません: 壊れているか途中で切れています</translation>
    </message>
    <message>
        <source>the target cannot be written: the disk may be full</source>
        <translation>ターゲットに書き込めません: ディスクがいっぱいの可能性があります</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>メモリが足りません</translation>
    </message>
    <message>
        <source>the target would replace its own source</source>
        <translation>ターゲットがそのソース自身を置き換えてしまいます</translation>
    </message>
    <message>
        <source>the source is compressed in a way that cannot be expanded</source>
        <translation>ソースは展開できない方式で圧縮されています</translation>
    </message>
</context>
<context>
    <name>Exceptions</name>
    <message>
        <source>%s (%s, %d 行目)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ファイル %s は開けません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ファイル %s を作成できません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>リストのインデックスが範囲を超えています (%lld)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>メモリが不足しています</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s を %s に代入することはできません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%s&apos; は整数ではありません</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GLDPNG</name>
    <message>
        <source>ICC profile dropped: the iCCP chunk is damaged</source>
        <translation>ICC プロファイルを破棄しました: iCCP チャンクが壊れています</translation>
    </message>
    <message>
        <source>EXIF data dropped: the eXIf chunk holds no TIFF structure</source>
        <translation>EXIF データを破棄しました: eXIf チャンクに TIFF 構造がありません</translation>
    </message>
    <message>
        <source>text dropped: an iTXt chunk has no keyword</source>
        <translation>テキストを破棄しました: iTXt チャンクにキーワードがありません</translation>
    </message>
    <message>
        <source>XMP data dropped: its iTXt chunk is damaged</source>
        <translation>XMP データを破棄しました: iTXt チャンクが壊れています</translation>
    </message>
</context>
<context>
    <name>JPEG</name>
    <message>
        <source>ICC profile dropped: larger than 255 JPEG markers hold</source>
        <translation>ICC プロファイルを破棄しました: JPEG マーカー 255 個に収まりません</translation>
    </message>
    <message>
        <source>ICC profile dropped: its JPEG markers do not form one complete sequence</source>
        <translation>ICC プロファイルを破棄しました: JPEG マーカーがそろった一続きになっていません</translation>
    </message>
    <message>
        <source>EXIF data dropped: larger than a JPEG marker holds</source>
        <translation>EXIF データを破棄しました: JPEG マーカー 1 個に収まりません</translation>
    </message>
    <message>
        <source>XMP data dropped: larger than a JPEG marker holds</source>
        <translation>XMP データを破棄しました: JPEG マーカー 1 個に収まりません</translation>
    </message>
    <message>
        <source>the JPEG data is damaged or ends early (%s)</source>
        <translation>JPEG データが壊れているか、途中で終わっています (%s)</translation>
    </message>
    <message>
        <source>libjpeg-turbo cannot transform the JPEG data (%s)</source>
        <translation>libjpeg-turbo で JPEG データを変換できません (%s)</translation>
    </message>
</context>
<context>
    <name>JxlTarget</name>
    <message>
        <source>JPEG XL encoder: %s (error %d)</source>
        <translation>JPEG XL エンコーダー: %s (エラー %d)</translation>
    </message>
</context>
<context>
    <name>MetadataEdit</name>
    <message>
        <source>ICC profile dropped: it cannot be read</source>
        <translation>ICC プロファイルを破棄しました: 読み取れません</translation>
    </message>
    <message>
        <source>EXIF data dropped: it cannot be read</source>
        <translation>EXIF データを破棄しました: 読み取れません</translation>
    </message>
    <message>
        <source>EXIF data partly dropped: part of it cannot be read</source>
        <translation>EXIF データの一部を破棄しました: 一部が読み取れません</translation>
    </message>
    <message>
        <source>XMP data dropped: it cannot be read</source>
        <translation>XMP データを破棄しました: 読み取れません</translation>
    </message>
</context>
<context>
    <name>NameTemplate</name>
    <message>
        <source>the template is empty</source>
        <translation>テンプレートが空です</translation>
    </message>
    <message>
        <source>an absolute path would leave the destination folder</source>
        <translation>絶対パスでは出力先フォルダーの外に出てしまいます</translation>
    </message>
    <message>
        <source>unbalanced brace: &quot;}&quot; at character %zu closes no &quot;{&quot;</source>
        <translation>括弧が対応していません: %zu 文字目の &quot;}&quot; に対応する &quot;{&quot; がありません</translation>
    </message>
    <message>
        <source>unbalanced brace: &quot;{&quot; at character %zu is not closed</source>
        <translation>括弧が対応していません: %zu 文字目の &quot;{&quot; が閉じていません</translation>
    </message>
    <message>
        <source>{%s}: the counter&apos;s width must be a number from 1 to %d</source>
        <translation>{%s}: 番号の桁数は 1 から %d までの数値にしてください</translation>
    </message>
    <message>
        <source>unknown field {%s}: expected %s</source>
        <translation>不明なフィールド {%s} です: %s のいずれかを指定してください</translation>
    </message>
    <message>
        <source>the template ends in &quot;/&quot;: it names no file</source>
        <translation>テンプレートが &quot;/&quot; で終わっています: ファイル名がありません</translation>
    </message>
    <message>
        <source>a folder name is empty (&quot;//&quot;)</source>
        <translation>フォルダー名が空です (&quot;//&quot;)</translation>
    </message>
    <message>
        <source>&quot;%s&quot; would leave the destination folder or name none</source>
        <translation>&quot;%s&quot; は出力先フォルダーの外に出るか、何も指していません</translation>
    </message>
</context>
<context>
    <name>PluginHost</name>
    <message>
        <source>plug-in %s no longer loads</source>
        <translation>プラグイン %s がロードできなくなりました</translation>
    </message>
    <message>
        <source>cannot hand %s to the plug-in host: %s</source>
        <translation>%s をプラグイン ホストに渡せません: %s</translation>
    </message>
    <message>
        <source>plug-in %s does not load in the plug-in host</source>
        <translation>プラグイン %s はプラグイン ホストでロードできません</translation>
    </message>
    <message>
        <source>plug-in %s handed back more than its picture holds reading %s</source>
        <translation>プラグイン %s が %s の読み込みで画像の大きさを超えるデータを返しました</translation>
    </message>
    <message>
        <source>cannot take the picture from the plug-in host: %s</source>
        <translation>プラグイン ホストから画像を受け取れません: %s</translation>
    </message>
    <message>
        <source>the data</source>
        <translation>データ</translation>
    </message>
    <message>
        <source>plug-in %s did not finish reading %s within %g s</source>
        <translation>プラグイン %s が %s の読み込みを %g 秒以内に終えませんでした</translation>
    </message>
    <message>
        <source>plug-in %s quit reading %s (exit status %d)</source>
        <translation>プラグイン %s が %s の読み込み中に終了しました (終了ステータス %d)</translation>
    </message>
    <message>
        <source>plug-in %s crashed reading %s%s</source>
        <translation>プラグイン %s が %s の読み込み中にクラッシュしました%s</translation>
    </message>
    <message>
        <source>plug-in %s broke the host protocol reading %s</source>
        <translation>プラグイン %s が %s の読み込み中にホストとの通信規約に違反しました</translation>
    </message>
    <message>
        <source>plug-in %s ran out of its memory cap of %llu MB reading %s</source>
        <translation>プラグイン %s がメモリの上限 %llu MB を使い切りました (%s の読み込み中)</translation>
    </message>
    <message>
        <source>plug-in %s was refused access to a file reading %s</source>
        <translation>プラグイン %s が %s の読み込み中にファイルへのアクセスを拒否されました</translation>
    </message>
    <message>
        <source>plug-in %s says: %s
</source>
        <translation>プラグイン %s のメッセージ: %s
</translation>
    </message>
    <message>
        <source>%s: plug-ins may read any file the user can
</source>
        <translation>%s: プラグインはユーザーが読めるどのファイルでも読めます
</translation>
    </message>
    <message>
        <source>%s: plug-ins may write files, use the network and start programs
</source>
        <translation>%s: プラグインはファイルの書き込み、ネットワークの使用、プログラムの起動ができます
</translation>
    </message>
    <message>
        <source>cannot start the plug-in host %s: %s</source>
        <translation>プラグイン ホスト %s を起動できません: %s</translation>
    </message>
    <message>
        <source>plug-in host: warning: %s</source>
        <translation>プラグイン ホスト: 警告: %s</translation>
    </message>
    <message>
        <source>: it tried a forbidden system call (signal %d)</source>
        <translation>: 禁止されたシステム コールを呼び出そうとしました (シグナル %d)</translation>
    </message>
    <message>
        <source> (signal %d)</source>
        <translation> (シグナル %d)</translation>
    </message>
    <message>
        <source>(further messages are not shown)</source>
        <translation>(これ以降のメッセージは表示しません)</translation>
    </message>
    <message>
        <source>plug-in %s ran out of its memory cap of %llu MB loading</source>
        <translation>プラグイン %s がロード中にメモリの上限 %llu MB を使い切りました</translation>
    </message>
    <message>
        <source>plug-in %s did not finish loading within %g s</source>
        <translation>プラグイン %s のロードが %g 秒以内に終わりませんでした</translation>
    </message>
    <message>
        <source>plug-in %s quit loading (exit status %d)</source>
        <translation>プラグイン %s がロード中に終了しました (終了ステータス %d)</translation>
    </message>
    <message>
        <source>plug-in %s crashed loading%s</source>
        <translation>プラグイン %s がロード中にクラッシュしました%s</translation>
    </message>
    <message>
        <source>plug-in %s broke the host protocol loading</source>
        <translation>プラグイン %s がロード中にホストとの通信規約に違反しました</translation>
    </message>
</context>
<context>
    <name>Presets</name>
    <message>
        <source>cannot find the presets: no home folder</source>
        <translation>プリセットが見つかりません: ホーム フォルダーがありません</translation>
    </message>
    <message>
        <source>no preset &quot;%s&quot;: %s does not exist</source>
        <translation>プリセット &quot;%s&quot; はありません: %s が存在しません</translation>
    </message>
    <message>
        <source>cannot read preset %s</source>
        <translation>プリセット %s を読み込めません</translation>
    </message>
    <message>
        <source>cannot read preset %s: not a file</source>
        <translation>プリセット %s を読み込めません: ファイルではありません</translation>
    </message>
    <message>
        <source>cannot read preset %s: larger than %lld bytes</source>
        <translation>プリセット %s を読み込めません: %lld バイトを超えています</translation>
    </message>
    <message>
        <source>expected key=value</source>
        <translation>key=value の形ではありません</translation>
    </message>
    <message>
        <source>unknown key &quot;%s&quot;</source>
        <translation>不明なキー &quot;%s&quot; です</translation>
    </message>
    <message>
        <source>%s: expected true or false, got &quot;%s&quot;</source>
        <translation>%s: true または false を指定してください (指定値: &quot;%s&quot;)</translation>
    </message>
    <message>
        <source>%s given twice (first on line %d)</source>
        <translation>%s が 2 回指定されています (最初は %d 行目)</translation>
    </message>
    <message>
        <source>cannot save preset %s</source>
        <translation>プリセット %s を保存できません</translation>
    </message>
    <message>
        <source>preset name &quot;%s&quot;: a name, not a path (not empty, no &quot;/&quot; or &quot;..&quot;, not starting with &quot;.&quot;)</source>
        <translation>プリセット名 &quot;%s&quot;: パスではなく名前を指定してください (空でなく、&quot;/&quot; も &quot;..&quot; も含まず、&quot;.&quot; で始まらない名前)</translation>
    </message>
</context>
<context>
    <name>SPIBmp</name>
    <message>
        <source>認識できない画像形式です</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>metadata dropped: %s</source>
        <translation>メタデータを破棄しました: %s</translation>
    </message>
    <message>
        <source>%s data dropped: plug-in %s failed to read it (error %d)</source>
        <translation>%s データを破棄しました: プラグイン %s が読み取りに失敗しました (エラー %d)</translation>
    </message>
</context>
<context>
    <name>SourceTree</name>
    <message>
        <source>cannot read this folder: %s</source>
        <translation>このフォルダーを読み込めません: %s</translation>
    </message>
</context>
<context>
    <name>Streams</name>
    <message>
        <source>ストリームの読み込みエラー</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ストリームの書き込みエラー</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>このストリームの大きさは変えられません</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TFileFormatsList</name>
    <message>
        <source>メタファイル</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>エンハンス メタファイル</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>アイコン</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ビットマップ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>すべてのファイル</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TGraphic</name>
    <message>
        <source>%s は抽象クラスです</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s はクリップボードから読み込めません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s はクリップボードに書き込めません</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TJPEGImage</name>
    <message>
        <source>JPEG イメージファイル</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>JPEG エラー #%d</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ICC profile dropped: it does not describe the file&apos;s CMYK inks</source>
        <translation>ICC プロファイルを破棄しました: ファイルの CMYK インクを表していません</translation>
    </message>
</context>
<context>
    <name>TMessageBox</name>
    <message>
        <source>中止</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>無視(&amp;I)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TPicture</name>
    <message>
        <source>the file holds a %s picture, not the format its extension .%s names; name it .%s</source>
        <translation>ファイルの中身は %s 画像で、拡張子 .%s の形式ではありません。名前を .%s にしてください</translation>
    </message>
    <message>
        <source>拡張子 .%s の画像形式は処理できません</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TProgressForm</name>
    <message>
        <source>キャンセル</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>読込み中・・・</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TSPI</name>
    <message>
        <source>%s:Susie Pluginがロードできませんでした</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%sは[%s]では使えないSusie Plugin APIです</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TSPIs</name>
    <message>
        <source>TSPIs は複数生成できません</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TVesk1</name>
    <message>
        <source>%d of %d files converted, %d skipped, %zu failed.</source>
        <translation>%d / %d ファイルを変換しました (スキップ %d、失敗 %zu)。</translation>
    </message>
    <message>
        <source>%sがモジュール %s の %p で発生しました。
%s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>ファイルを追加</translation>
    </message>
    <message>
        <source>Delete selected files</source>
        <translation>選択したファイルをリストから削除</translation>
    </message>
    <message>
        <source>Clear the list</source>
        <translation>リストをクリア</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>変換</translation>
    </message>
    <message>
        <source>Choose the destination folder</source>
        <translation>出力先フォルダーを選択</translation>
    </message>
    <message>
        <source>Lossless</source>
        <translation>可逆圧縮</translation>
    </message>
    <message>
        <source>Keep every pixel exactly (WebP, AVIF and JPEG XL targets)</source>
        <translation>すべての画素をそのまま保つ (WebP、AVIF、JPEG XL)</translation>
    </message>
    <message>
        <source>Keep colour profiles (convert to sRGB where the target holds none)</source>
        <translation>カラー プロファイルを保持 (保持できない形式では sRGB に変換)</translation>
    </message>
    <message>
        <source>Convert colours to sRGB, without profiles</source>
        <translation>色を sRGB に変換 (プロファイルなし)</translation>
    </message>
    <message>
        <source>White background</source>
        <translation>白の背景</translation>
    </message>
    <message>
        <source>Black background</source>
        <translation>黒の背景</translation>
    </message>
    <message>
        <source>Grey background</source>
        <translation>灰色の背景</translation>
    </message>
    <message>
        <source>What becomes of the pictures&apos; colour profiles</source>
        <translation>画像のカラー プロファイルの扱い</translation>
    </message>
    <message>
        <source>What JPEG and BMP targets show where a picture is transparent</source>
        <translation>JPEG と BMP で画像の透明な部分に表示する色</translation>
    </message>
    <message>
        <source>Other background colour...</source>
        <translation>その他の背景色...</translation>
    </message>
    <message>
        <source>キャンセルしました</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep all metadata</source>
        <translation>メタデータをすべて保持</translation>
    </message>
    <message>
        <source>Keep metadata without location</source>
        <translation>位置情報を除いてメタデータを保持</translation>
    </message>
    <message>
        <source>Keep no metadata</source>
        <translation>メタデータを保持しない</translation>
    </message>
    <message>
        <source>What the targets keep of the photos&apos; metadata</source>
        <translation>写真のメタデータのうち変換後に残すもの</translation>
    </message>
    <message>
        <source>%s:%d: the window cannot take %s=%s</source>
        <translation>%s:%d: %s=%s はウィンドウでは使えません</translation>
    </message>
    <message>
        <source>Presets: save the choices under a name, or load saved ones</source>
        <translation>プリセット: 選んだ設定に名前を付けて保存、または保存した設定を読み込み</translation>
    </message>
    <message>
        <source>Save as preset...</source>
        <translation>プリセットとして保存...</translation>
    </message>
    <message>
        <source>No presets saved</source>
        <translation>保存したプリセットはありません</translation>
    </message>
    <message>
        <source>Preset name:</source>
        <translation>プリセット名:</translation>
    </message>
    <message>
        <source>Save as preset</source>
        <translation>プリセットとして保存</translation>
    </message>
    <message>
        <source>%s: the window has no target %s</source>
        <translation>%s: ウィンドウでは形式 %s を選べません</translation>
    </message>
    <message>
        <source>Preset &quot;%s&quot; loaded. The window has no choice for these of its settings, which the command line applies: %s</source>
        <translation>プリセット &quot;%s&quot; を読み込みました。次の設定はウィンドウでは選べません (コマンドラインでは使われます): %s</translation>
    </message>
    <message>
        <source>No destination folder: choose one before converting.</source>
        <translation>出力先フォルダーが指定されていません。変換の前に選んでください。</translation>
    </message>
    <message>
        <source>The converted files may not be on the disk.
%s</source>
        <translation>変換したファイルがディスクに書き込まれていない可能性があります。
%s</translation>
    </message>
    <message>
        <source>[%s]-&gt;[%s]の変換に失敗しました</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More formats</source>
        <translation>その他の形式</translation>
    </message>
    <message>
        <source>%s:%d: %s=%s: %s</source>
        <translation>%s:%d: %s=%s: %s</translation>
    </message>
    <message>
        <source>The path of each target below the destination, made of text, &quot;/&quot; for sub-folders and the fields {name} (the source&apos;s name), {ext}, {n} or {n:4} (its place in the list), {w}, {h} (the target&apos;s size) and {date} (the day the photo was taken).
Leave it empty to name the targets after their sources.</source>
        <translation>出力先フォルダーの下での各ターゲットのパス。文字列、サブフォルダーを表す &quot;/&quot;、フィールド {name} (ソースの名前)、{ext}、{n} または {n:4} (リストの中の位置)、{w}、{h} (ターゲットの大きさ)、{date} (写真の撮影日) で作ります。
空にすると、ターゲットの名前はソースの名前に従います。</translation>
    </message>
    <message>
        <source>Add a folder&apos;s pictures</source>
        <translation>フォルダーの画像を追加</translation>
    </message>
    <message>
        <source>Include sub-folders</source>
        <translation>サブフォルダーを含める</translation>
    </message>
    <message>
        <source>A folder added to the list brings the pictures of its sub-folders too, and the targets keep its tree below the destination</source>
        <translation>リストに追加するフォルダーのサブフォルダーの画像も加え、ターゲットは出力先フォルダーの下に同じフォルダー構成で作る</translation>
    </message>
    <message>
        <source>These folders could not be read; their pictures were not added:</source>
        <translation>次のフォルダーは読み込めなかったため、その画像は追加していません:</translation>
    </message>
    <message>
        <source>Target names: %s</source>
        <translation>ターゲットの名前: %s</translation>
    </message>
    <message>
        <source>Target names: the sources&apos; own. Click to name them by a template</source>
        <translation>ターゲットの名前: ソースの名前のまま。クリックでテンプレートによる名前を指定</translation>
    </message>
    <message>
        <source>Name template</source>
        <translation>名前のテンプレート</translation>
    </message>
    <message>
        <source>The name template &quot;%s&quot; cannot be used: %s</source>
        <translation>名前のテンプレート &quot;%s&quot; は使えません: %s</translation>
    </message>
    <message>
        <source>Destination folder</source>
        <translation>出力先フォルダー</translation>
    </message>
    <message>
        <source>JPEG quality</source>
        <translation>JPEG の品質</translation>
    </message>
    <message>
        <source>The destination folder %s does not exist.
Create it?</source>
        <translation>出力先フォルダー %s はありません。
作成しますか?</translation>
    </message>
    <message>
        <source>The folder %s cannot be created: %s</source>
        <translation>フォルダー %s を作成できません: %s</translation>
    </message>
</context>
<context>
    <name>TargetNames</name>
    <message>
        <source>cannot read the time of %s: %s</source>
        <translation>%s の時刻を読み取れません: %s</translation>
    </message>
    <message>
        <source>LZ targets are copies of their sources: a name cannot use {w} or {h}</source>
        <translation>LZ のターゲットはソースのコピーです: 名前に {w} と {h} は使えません</translation>
    </message>
    <message>
        <source>the name template makes &quot;%s&quot; of this file, which is no path below the destination</source>
        <translation>名前のテンプレートによるこのファイルの名前 &quot;%s&quot; は、出力先フォルダーの下のパスではありません</translation>
    </message>
    <message>
        <source>cannot make the folder %s: %s</source>
        <translation>フォルダー %s を作成できません: %s</translation>
    </message>
</context>
<context>
    <name>VeskConv</name>
    <message>
        <source>アプリケーション エラー</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WebpTarget</name>
    <message>
        <source>WebP encoder: %s (error %d)</source>
        <translation>WebP エンコーダー: %s (エラー %d)</translation>
    </message>
    <message>
        <source>a WebP picture is at most %d pixels across, not %d x %d</source>
        <translation>WebP 画像の幅と高さは %d ピクセルまでです (%d x %d は書けません)</translation>
    </message>
</context>
<context>
    <name>veskconv-cli</name>
    <message>
        <source>Unknown error</source>
        <translation>不明なエラーです</translation>
    </message>
    <message>
        <source>this is a folder, not a picture file</source>
        <translation>画像ファイルではなくフォルダーです</translation>
    </message>
    <message>
        <source>%s writes the same target earlier in the list</source>
        <translation>リストで先にある %s が同じターゲットを書き込みます</translation>
    </message>
    <message>
        <source>%s is written by %s</source>
        <translation>%s は %s が書き込みます</translation>
    </message>
    <message>
        <source>%s writes the same target later in the list</source>
        <translation>リストで後にある %s が同じターゲットを書き込みます</translation>
    </message>
    <message>
        <source>%s exists</source>
        <translation>%s が存在します</translation>
    </message>
    <message>
        <source>the target exists</source>
        <translation>ターゲットが存在します</translation>
    </message>
    <message>
        <source>replaces an existing file</source>
        <translation>既存のファイルを置き換えます</translation>
    </message>
    <message>
        <source>--report: cannot write &quot;%s&quot;</source>
        <translation>--report: &quot;%s&quot; に書き込めません</translation>
    </message>
    <message>
        <source>convert: %s -&gt; %s%s
</source>
        <translation>変換: %s -&gt; %s%s
</translation>
    </message>
    <message>
        <source>skip: %s -&gt; %s: %s
</source>
        <translation>スキップ: %s -&gt; %s: %s
</translation>
    </message>
    <message>
        <source>fail: %s: %s
</source>
        <translation>失敗: %s: %s
</translation>
    </message>
    <message>
        <source>fail: %s -&gt; %s: %s
</source>
        <translation>失敗: %s -&gt; %s: %s
</translation>
    </message>
    <message>
        <source>not a picture: %s
</source>
        <translation>画像ではありません: %s
</translation>
    </message>
    <message>
        <source>the report file could not be written completely
</source>
        <translation>レポート ファイルを最後まで書き込めませんでした
</translation>
    </message>
    <message>
        <source>dry run: %zu to convert, %zu to skip, %zu to fail, %zu not pictures; nothing written
</source>
        <translation>ドライラン: 変換 %zu、スキップ %zu、失敗 %zu、画像以外 %zu。何も書き込んでいません
</translation>
    </message>
    <message>
        <source>Out of memory</source>
        <translation>メモリが不足しています</translation>
    </message>
    <message>
        <source>the source&apos;s time could not be given to the target: %s</source>
        <translation>ソースの時刻をターゲットに設定できませんでした: %s</translation>
    </message>
    <message>
        <source>%s: expected a number from %lld to %lld, got &quot;%s&quot;</source>
        <translation>%s: %lld から %lld までの数値を指定してください (指定値: &quot;%s&quot;)</translation>
    </message>
    <message>
        <source>%s: expected a number from 0 to %g, got &quot;%s&quot;</source>
        <translation>%s: 0 から %g までの数値を指定してください (指定値: &quot;%s&quot;)</translation>
    </message>
    <message>
        <source>--to: expected one of %s, got &quot;%s&quot;</source>
        <translation>--to: %s のいずれかを指定してください (指定値: &quot;%s&quot;)</translation>
    </message>
    <message>
        <source>--sampling: expected 444, 422 or 420, got &quot;%s&quot;</source>
        <translation>--sampling: 444、422、420 のいずれかを指定してください (指定値: &quot;%s&quot;)</translation>
    </message>
    <message>
        <source>--exist: expected skip or overwrite, got &quot;%s&quot;</source>
        <translation>--exist: skip または overwrite を指定してください (指定値: &quot;%s&quot;)</translation>
    </message>
    <message>
        <source>--sync: expected each, batch or none, got &quot;%s&quot;</source>
        <translation>--sync: each、batch、none のいずれかを指定してください (指定値: &quot;%s&quot;)</translation>
    </message>
    <message>
        <source>--shard: expected K/N (part K of N, from 0), got &quot;%s&quot;</source>
        <translation>--shard: K/N (N 個に分けたうちの 0 から数えて K 番目) を指定してください (指定値: &quot;%s&quot;)</translation>
    </message>
    <message>
        <source>%s: expected %s, got &quot;%s&quot;</source>
        <translation>%s: %s を指定してください (指定値: &quot;%s&quot;)</translation>
    </message>
    <message>
        <source>--resize, --fit, --long-edge and --short-edge: choose one</source>
        <translation>--resize、--fit、--long-edge、--short-edge: どれか 1 つだけを指定してください</translation>
    </message>
    <message>
        <source>W,H in percent</source>
        <translation>W,H (パーセント)</translation>
    </message>
    <message>
        <source>WxH in pixels</source>
        <translation>WxH (ピクセル)</translation>
    </message>
    <message>
        <source>--filter: expected box, bilinear, bicubic or lanczos3, got &quot;%s&quot;</source>
        <translation>--filter: box、bilinear、bicubic、lanczos3 のいずれかを指定してください (指定値: &quot;%s&quot;)</translation>
    </message>
    <message>
        <source>--background: expected #rrggbb, #rgb, white or black, got &quot;%s&quot;</source>
        <translation>--background: #rrggbb、#rgb、white、black のいずれかを指定してください (指定値: &quot;%s&quot;)</translation>
    </message>
    <message>
        <source>--colour: expected keep or srgb, got &quot;%s&quot;</source>
        <translation>--colour: keep または srgb を指定してください (指定値: &quot;%s&quot;)</translation>
    </message>
    <message>
        <source>--metadata: expected all, no-location or none, got &quot;%s&quot;</source>
        <translation>--metadata: all、no-location、none のいずれかを指定してください (指定値: &quot;%s&quot;)</translation>
    </message>
    <message>
        <source>--list: cannot read &quot;%s&quot;</source>
        <translation>--list: &quot;%s&quot; を読み込めません</translation>
    </message>
    <message>
        <source>%s needs a value</source>
        <translation>%s には値が必要です</translation>
    </message>
    <message>
        <source>--to %s takes no %s</source>
        <translation>--to %s では %s は使えません</translation>
    </message>
    <message>
        <source>--effort: --to %s takes %d to %d, got %d</source>
        <translation>--effort: --to %s では %d から %d までです (指定値: %d)</translation>
    </message>
    <message>
        <source>--lossless and --distance: choose one</source>
        <translation>--lossless と --distance: どちらか一方だけを指定してください</translation>
    </message>
    <message>
        <source>--lossless-transform writes JPEG targets only: it cannot take --to %s</source>
        <translation>--lossless-transform は JPEG のターゲットだけを書きます: --to %s とは使えません</translation>
    </message>
    <message>
        <source>--lossless-transform carries the JPEG data over without re-encoding it: it cannot take %s</source>
        <translation>--lossless-transform は JPEG データを再符号化せずに引き継ぎます: %s とは使えません</translation>
    </message>
    <message>
        <source>%s: given twice</source>
        <translation>%s: 2 回指定されています</translation>
    </message>
    <message>
        <source>unknown option &quot;%s&quot;</source>
        <translation>不明なオプション &quot;%s&quot; です</translation>
    </message>
    <message>
        <source>no source files given</source>
        <translation>ソース ファイルが指定されていません</translation>
    </message>
    <message>
        <source>no destination folder given (-o DIR)</source>
        <translation>出力先フォルダーが指定されていません (-o DIR)</translation>
    </message>
    <message>
        <source>--to lz copies files: it cannot resize them</source>
        <translation>--to lz はファイルをコピーします: リサイズはできません</translation>
    </message>
    <message>
        <source>info: no files given</source>
        <translation>info: ファイルが指定されていません</translation>
    </message>
    <message>
        <source>--name &quot;%s&quot;: %s</source>
        <translation>--name &quot;%s&quot;: %s</translation>
    </message>
    <message>
        <source>%s: warning: %s
</source>
        <translation>%s: 警告: %s
</translation>
    </message>
    <message>
        <source>no reader reads this file: skipped</source>
        <translation>このファイルを読めるリーダーがありません: スキップしました</translation>
    </message>
    <message>
        <source>failed: %s: %s
</source>
        <translation>失敗: %s: %s
</translation>
    </message>
    <message>
        <source>failed: %s -&gt; %s: %s
</source>
        <translation>失敗: %s -&gt; %s: %s
</translation>
    </message>
    <message>
        <source>warning: %s: %s
</source>
        <translation>警告: %s: %s
</translation>
    </message>
    <message>
        <source>%s left</source>
        <translation>残り %s</translation>
    </message>
    <message>
        <source>[%s%s] %zu/%zu files  %.1f files/s  %s</source>
        <translation>[%s%s] %zu/%zu ファイル  %.1f ファイル/秒  %s</translation>
    </message>
    <message>
        <source>interrupted: </source>
        <translation>中断: </translation>
    </message>
    <message>
        <source>%zu converted, %zu skipped, %zu failed</source>
        <translation>変換 %zu、スキップ %zu、失敗 %zu</translation>
    </message>
    <message>
        <source>, %zu not pictures</source>
        <translation>、画像以外 %zu</translation>
    </message>
    <message>
        <source>, %zu not started</source>
        <translation>、未着手 %zu</translation>
    </message>
    <message>
        <source> in %.1f s
</source>
        <translation> (%.1f 秒)
</translation>
    </message>
    <message>
        <source>--collision: expected fail, number, overwrite or skip, got &quot;%s&quot;</source>
        <translation>--collision: fail、number、overwrite、skip のいずれかを指定してください (指定値: &quot;%s&quot;)</translation>
    </message>
    <message>
        <source>--to lz copies files: --name cannot use {w} or {h}</source>
        <translation>--to lz はファイルをコピーします: --name では {w} と {h} は使えません</translation>
    </message>
    <message>
        <source>%s: %s
Try &apos;%s --help&apos;.
</source>
        <translation>%s: %s
&apos;%s --help&apos; で使い方を表示します。
</translation>
    </message>
    <message>
        <source>destination folder &quot;%s&quot; does not exist</source>
        <translation>出力先フォルダー &quot;%s&quot; が存在しません</translation>
    </message>
    <message>
        <source>%s: warning: plug-in skipped: %s
</source>
        <translation>%s: 警告: プラグインをスキップしました: %s
</translation>
    </message>
    <message>
        <source>%s: preset &quot;%s&quot; saved as %s
</source>
        <translation>%s: プリセット &quot;%s&quot; を %s に保存しました
</translation>
    </message>
    <message>
        <source>converted</source>
        <translation>変換済み</translation>
    </message>
    <message>
        <source>skipped</source>
        <translation>スキップ</translation>
    </message>
    <message>
        <source>watch takes no %s: it converts what appears in its folder</source>
        <translation>watch では %s は使えません: フォルダーに現れたものを変換します</translation>
    </message>
    <message>
        <source>watch: give exactly one folder to watch</source>
        <translation>watch: 監視するフォルダーを 1 つだけ指定してください</translation>
    </message>
    <message>
        <source>--settle belongs to watch</source>
        <translation>--settle は watch でだけ使えます</translation>
    </message>
    <message>
        <source>Usage: veskconv-cli [options] FILE... -o DIR
       veskconv-cli watch FOLDER -o DIR [options]
       veskconv-cli info FILE...

Converts every source picture into one target file in DIR, named after the source
with the target&apos;s extension (or as --name says); with -r, folders convert the
pictures below them.

  -o, --output DIR      destination folder
      --list FILE       read more source paths from FILE, one per line (- for
                        standard input)
      --to KIND         jpeg (default), bmp, png, webp, avif, jxl, or lz (expand
                        LZ-compressed files, keeping their names)
      --quality N       JPEG, WebP, AVIF and JPEG XL quality, 5 to 100 (default 80);
                        jxl takes it as cjxl does: distance 1.0 at 90, 0.09 more each
                        step down to 30, lossless at 100
      --progressive     progressive JPEG (default baseline)
      --optimize        JPEG Huffman tables made for each picture: smaller files, the
                        same pixels (progressive files always have them)
      --sampling S      JPEG chroma sampling: 444, 422 or 420 (default)
      --lossless        webp, avif, jxl: keep every pixel exactly (webp: the quality
                        then sets how hard the encoder tries)
      --effort N        the encoder&apos;s effort: webp 0 (fastest) to 6 (default 4), avif
                        0 to 9 (default 3), jxl 1 to 9 (default 7)
      --distance D      jxl: how far a lossy picture may stray, 0.0 (lossless) to
                        25.0 (1.0: visually lossless); wins over --quality
      --jxl-reencode    jxl: encode a JPEG source&apos;s pixels at the quality or distance
                        instead of recompressing its coded bytes losslessly (the
                        default, from which the JPEG file can be rebuilt byte for
                        byte; its pixels are encoded anyway when it is resized or
                        made sRGB, is CMYK, or libjxl refuses it)
      --resize W,H      make the picture W and H percent of its size (0 to 10000)
      --fit WxH         make the picture fit inside W x H pixels, keeping its shape
      --long-edge N     make the picture&apos;s longer side N pixels, keeping its shape
      --short-edge N    make the picture&apos;s shorter side N pixels, keeping its shape
      --no-enlarge      never make a picture larger than it is
      --filter NAME     the resize&apos;s filter: box, bilinear, bicubic or lanczos3
                        (default); sizes apply to the upright picture. Without a
                        resize, bmp targets of bitmaps keep their colour depth and
                        palette, and transparent pictures keep their alpha in 32 bits
      --background C    what targets without transparency (jpeg) show where the
                        picture is transparent: #rrggbb, #rgb, white (default) or black
      --colour WHAT     keep (default): carry the source&apos;s colour profile where the
                        target holds one, else convert the colours to sRGB; srgb:
                        always convert to sRGB and write no profile
      --metadata WHAT   what targets keep of the source&apos;s EXIF, XMP, ICC profile and
                        resolution, as far as their format holds it: all (default),
                        no-location (without GPS data and XMP location fields) or
                        none
      --no-auto-orient  keep the stored pixels instead of turning the picture upright
                        as its EXIF orientation says (the orientation is then kept;
                        TIFF pictures are always turned)
      --lossless-transform
                        jpeg from JPEG sources without re-encoding: the compressed
                        picture is turned upright and given the --metadata chosen,
                        every pixel kept. A picture whose edge blocks a turn would
                        move, or a source that is not JPEG, fails. Takes no
                        --quality, --sampling, --optimize, size options or --colour
                        srgb; --progressive writes progressive scans
      --exist WHAT      an existing target: skip (default) or overwrite; for existing
                        files it wins over --collision
  -r, --recursive       folders given (and in --list) convert the pictures below
                        them, their sub-folders made again in DIR; files no reader
                        reads are skipped and counted apart; symbolic links are
                        followed, and a folder reached twice is converted once
      --hidden          with -r, take hidden files and folders (names with a
                        leading .) too
      --name TEMPLATE   the target&apos;s name: text, / for sub-folders, and the fields
                        {name} (the source&apos;s name without its extension), {ext}
                        (the target&apos;s extension), {n} or {n:4} (the place in the
                        list from 1, zero-padded to 4 digits), {w} and {h} (the
                        target&apos;s size), {date} (EXIF date taken, else the file&apos;s
                        time: YYYY-MM-DD); .{ext} is added unless the name has {ext}
      --collision WHAT  two sources, or a source and an existing file, with one
                        target name: fail (the later one fails), number (the later
                        gets &quot; (2)&quot;, &quot; (3)&quot;...), overwrite (the later one wins) or
                        skip (the earlier or existing one is kept); without it a
                        later source fails and an existing file goes by --exist
      --dry-run         write nothing: print what would be written where, with the
                        clashes (and write it to --report)
      --keep-dates      give each target its source&apos;s modification time
      --jobs N          files converted at once (default: one per processor); avif
                        encoders share the processors among them
      --memory MB       decoded pictures in flight at once (default: half the
                        machine&apos;s memory); a larger picture runs alone
      --max-pixels N    refuse a picture of more than N pixels, judged from its
                        header before it is decoded (default 268435456, 0: no
                        limit)
      --plugin-timeout S
                        the longest a reader plug-in may take over one picture, in
                        seconds (default 30); the file then fails
      --plugins-in-process
                        run reader plug-ins inside this program instead of a
                        sandboxed host process per job: a plug-in that crashes then
                        ends the whole batch, and plug-in files convert one at a time
      --report FILE     write one JSON line per file: source, target, status, error,
                        bytes, milliseconds
      --sync WHEN       when targets are flushed to disk: each (every file before
                        it is put in place), batch (default: a file replacing
                        another at once, new files together at the end), none
      --shard K/N       convert only part K of N (from 0): the files at K, K+N,
                        K+2N... of the list, so N runs share one batch
  -q, --quiet           no progress, only failures
      --preset NAME     read options from the preset NAME, a file of key=value lines
                        (keys: the long options above without their dashes; flags
                        take true or false) in $XDG_CONFIG_HOME/veskconv/presets/
                        NAME.conf (default ~/.config/...); the command line&apos;s options
                        win over the preset&apos;s
      --save-preset NAME
                        save the options given (and the preset&apos;s) as the preset
                        NAME, without -o, --list, --report and --shard; without
                        files, converts nothing
      --settle S        watch: convert a file once its size and time have not
                        changed for S seconds (default 2)
  -h, --help            this text
      --version         the program&apos;s version

watch converts every picture that appears in FOLDER (and below it with -r), and
those already there, once it has stopped growing, with the options above, until
Ctrl-C. A journal in DIR (.veskconv-watch.journal) records each source&apos;s size and
time: a new watch converts nothing twice and every file that came or changed
meanwhile; a changed source replaces its own target, and a failed file is tried
again only once it changes. watch takes no --list, --shard or --dry-run.

info prints, for each file, the format read (a plug-in&apos;s format with the plug-in&apos;s
name), the reader chosen for it, its size, bits per pixel, palette entries and
transparency; then, on a second line, its EXIF orientation, the description of its
ICC profile, and whether it carries EXIF, XMP and location (GPS) data.

Exit status: 0 when every file was converted or skipped as asked, 1 when any failed,
2 for a bad command line, 130 when interrupted.
</source>
        <translation>使い方: veskconv-cli [オプション] FILE... -o DIR
        veskconv-cli watch FOLDER -o DIR [オプション]
        veskconv-cli info FILE...

ソースの画像ごとに、ターゲット ファイルを 1 つ DIR に作ります。名前はソースの名
前にターゲットの拡張子を付けたもの (--name を指定したときはその指定どおり) で
す。-r を付けると、フォルダーはその下の画像を変換します。

  -o, --output DIR      出力先フォルダー
      --list FILE       FILE からソースのパスを 1 行に 1 つずつ読み込む (- は標
                        準入力)
      --to KIND         jpeg (既定)、bmp、png、webp、avif、jxl、または lz (LZ
                        圧縮されたファイルを名前を変えずに展開する)
      --quality N       JPEG、WebP、AVIF、JPEG XL の画質、5 から 100 (既定
                        80)。jxl では cjxl と同じく、90 で距離 1.0、30 まで 1
                        下がるごとに 0.09 ずつ増え、100 で可逆
      --progressive     プログレッシブ JPEG (既定はベースライン)
      --optimize        JPEG のハフマン表を画像ごとに作る: ファイルが小さくな
                        り、画素は同じ (プログレッシブのファイルには常に作る)
      --sampling S      JPEG の色差サンプリング: 444、422、420 (既定)
      --lossless        webp、avif、jxl: すべての画素をそのまま保つ (webp で
                        は、画質がエンコーダーの試行の度合いになる)
      --effort N        エンコーダーの労力: webp は 0 (最速) から 6 (既定 4)、
                        avif は 0 から 9 (既定 3)、jxl は 1 から 9 (既定 7)
      --distance D      jxl: 非可逆の画像が元からずれてよい度合い、0.0 (可逆)
                        から 25.0 (1.0: 見た目には可逆)。--quality より優先
      --jxl-reencode    jxl: JPEG ソースの符号化済みのバイトを可逆に再圧縮する
                        (既定。元の JPEG ファイルをバイト単位で復元できる) 代わ
                        りに、画素を画質または距離に従って符号化する (リサイズ
                        や sRGB 化をするとき、CMYK のとき、libjxl が受け付けな
                        いときは、いずれにしても画素を符号化する)
      --resize W,H      画像の幅を W パーセント、高さを H パーセントにする (0
                        から 10000)
      --fit WxH         縦横比を保って、W x H ピクセルに収まる大きさにする
      --long-edge N     縦横比を保って、長い辺を N ピクセルにする
      --short-edge N    縦横比を保って、短い辺を N ピクセルにする
      --no-enlarge      画像を元より大きくはしない
      --filter NAME     リサイズのフィルター: box、bilinear、bicubic、lanczos3
                        (既定)。大きさは正立させた画像に対するもの。リサイズし
                        ないときは、ビットマップからの bmp ターゲットは色深度と
                        パレットを保ち、透明のある画像は 32 ビットでアルファを
                        保つ
      --background C    透明を持てないターゲット (jpeg) で、画像の透明な部分に
                        表示する色: #rrggbb、#rgb、white (既定)、black
      --colour WHAT     keep (既定): ターゲットが持てるときはソースのカラー プ
                        ロファイルを引き継ぎ、持てないときは色を sRGB に変換す
                        る。srgb: 常に sRGB に変換し、プロファイルは書かない
      --metadata WHAT   ソースの EXIF、XMP、ICC プロファイル、解像度のうち、
                        ターゲットの形式が持てる範囲で何を残すか: all (既定)、
                        no-location (GPS データと XMP の位置のフィールドを除
                        く)、none
      --no-auto-orient  EXIF の向きに従って画像を正立させず、保存された画素のま
                        まにする (向きの情報は残す。TIFF の画像は常に正立させ
                        る)
      --lossless-transform
                        JPEG ソースから再符号化せずに jpeg を作る: 圧縮されたま
                        ま画像を正立させ、選んだ --metadata を与え、すべての画
                        素を保つ。回転で端のブロックが動く画像や、JPEG でない
                        ソースは失敗する。--quality、--sampling、--optimize、大
                        きさのオプション、--colour srgb とは使えない。
                        --progressive はプログレッシブのスキャンを書く
      --exist WHAT      既存のターゲット: skip (既定) または overwrite。既存の
                        ファイルについては --collision より優先
  -r, --recursive       指定したフォルダー (と --list の中のフォルダー) の下の
                        画像を変換し、そのサブフォルダーを DIR に作り直す。どの
                        リーダーも読めないファイルはスキップして別に数える。シ
                        ンボリック リンクはたどり、2 回たどり着いたフォルダーは
                        1 回だけ変換する
      --hidden          -r で、隠しファイルと隠しフォルダー (. で始まる名前) も
                        対象にする
      --name TEMPLATE   ターゲットの名前: 文字列、サブフォルダーを表す /、そし
                        て次のフィールド: {name} (ソースの拡張子を除いた名前)、
                        {ext} (ターゲットの拡張子)、{n} または {n:4} (リストの
                        中の 1 から数えた位置、4 桁にゼロ埋め)、{w} と {h}
                        (ターゲットの大きさ)、{date} (EXIF の撮影日、なければ
                        ファイルの時刻: YYYY-MM-DD)。名前に {ext} がなければ
                        .{ext} を付ける
      --collision WHAT  2 つのソース、またはソースと既存のファイルのターゲット
                        名が同じとき: fail (後のものが失敗)、number (後のものに
                        &quot; (2)&quot;、&quot; (3)&quot;... を付ける)、overwrite (後のものが勝
                        つ)、skip (先のもの、または既存のものを残す)。指定しな
                        いと、後のソースは失敗し、既存のファイルは --exist に従
                        う
      --dry-run         何も書かず、何をどこに書くかを重なりとともに表示する
                        (--report にも書く)
      --keep-dates      各ターゲットにソースの更新日時を付ける
      --jobs N          同時に変換するファイルの数 (既定: プロセッサーごとに
                        1)。avif のエンコーダーはプロセッサーを分け合う
      --memory MB       同時に扱うデコード済みの画像の量 (既定: マシンのメモリ
                        の半分)。それより大きい画像は単独で処理する
      --max-pixels N    N ピクセルを超える画像を、デコードする前にヘッダーから
                        判断して拒否する (既定 268435456、0: 制限なし)
      --plugin-timeout S
                        リーダー プラグインが 1 つの画像にかけてよい最長の時
                        間、秒 (既定 30)。超えるとそのファイルは失敗する
      --plugins-in-process
                        リーダー プラグインを、ジョブごとのサンドボックス化され
                        たホスト プロセスではなく、このプログラムの中で実行す
                        る: プラグインがクラッシュするとバッチ全体が終わり、プ
                        ラグインで読むファイルは 1 つずつ変換される
      --report FILE     ファイルごとに JSON を 1 行書く: source、target、
                        status、error、bytes、milliseconds
      --sync WHEN       ターゲットをディスクに書き出す時期: each (各ファイルを
                        置く前)、batch (既定: ファイルを置き換えるときはすぐ
                        に、新しいファイルは最後にまとめて)、none
      --shard K/N       N 個に分けたうちの K 番目 (0 から) だけを変換する: リス
                        トの K、K+N、K+2N... 番目のファイル。N 回の実行で 1 つ
                        のバッチを分け合える
  -q, --quiet           進行状況を表示せず、失敗だけを表示する
      --preset NAME     プリセット NAME からオプションを読む。プリセットは
                        $XDG_CONFIG_HOME/veskconv/presets/NAME.conf (既定
                        ~/.config/...) にある key=value の行のファイル (キー:
                        上の長いオプションからダッシュを除いたもの。フラグは
                        true または false)。コマンドラインのオプションがプリ
                        セットより優先
      --save-preset NAME
                        指定したオプション (とプリセットのもの) を、-o、
                        --list、--report、--shard を除いてプリセット NAME とし
                        て保存する。ファイルを指定しないときは何も変換しない
      --settle S        watch: ファイルの大きさと時刻が S 秒間変わらなかったら
                        変換する (既定 2)
  -h, --help            このテキスト
      --version         プログラムのバージョン

watch は、FOLDER (-r を付けるとその下も) に現れる画像とすでにある画像を、大きく
なるのが止まりしだい、上のオプションに従って Ctrl-C まで変換し続けます。DIR の
中のジャーナル (.veskconv-watch.journal) に各ソースの大きさと時刻を記録するの
で、新しく始めた watch は同じものを 2 回変換することはなく、止まっていた間に加
わったファイルや変わったファイルをすべて変換します。変わったソースは自分のター
ゲットを置き換え、失敗したファイルは変わったときにだけもう一度試します。watch
では --list、--shard、--dry-run は使えません。

info は、ファイルごとに、読み取った形式 (プラグインの形式ならプラグインの名前
も)、選ばれたリーダー、大きさ、ピクセルあたりのビット数、パレットの項目数、透明
を表示し、続く 2 行目に、EXIF の向き、ICC プロファイルの説明、EXIF、XMP、位置
(GPS) データの有無を表示します。

終了ステータス: すべてのファイルを指示どおりに変換またはスキップしたときは 0、
失敗したファイルがあるときは 1、コマンドラインの誤りは 2、中断されたときは
130。
</translation>
    </message>
    <message>
        <source>cannot watch folders: %s</source>
        <translation>フォルダーを監視できません: %s</translation>
    </message>
    <message>
        <source>cannot watch the folder %s: %s (the system&apos;s limit of watches, fs.inotify.max_user_watches, is reached)</source>
        <translation>フォルダー %s を監視できません: %s (システムの監視数の上限 fs.inotify.max_user_watches に達しています)</translation>
    </message>
    <message>
        <source>watch: &quot;%s&quot; is no folder</source>
        <translation>watch: &quot;%s&quot; はフォルダーではありません</translation>
    </message>
    <message>
        <source>watch: the destination folder cannot be the watched folder</source>
        <translation>watch: 出力先フォルダーを監視するフォルダーと同じにはできません</translation>
    </message>
    <message>
        <source>cannot open the journal %s: %s</source>
        <translation>ジャーナル %s を開けません: %s</translation>
    </message>
    <message>
        <source>another watch is converting into this folder (its journal %s is locked)</source>
        <translation>別の watch がこのフォルダーに変換しています (ジャーナル %s がロックされています)</translation>
    </message>
    <message>
        <source>cannot lock the journal %s: %s</source>
        <translation>ジャーナル %s をロックできません: %s</translation>
    </message>
    <message>
        <source>cannot read the journal %s: %s</source>
        <translation>ジャーナル %s を読み込めません: %s</translation>
    </message>
    <message>
        <source>%s is no journal of veskconv-cli watch</source>
        <translation>%s は veskconv-cli watch のジャーナルではありません</translation>
    </message>
    <message>
        <source>%s:%d: a damaged record; move the journal away to start afresh (the watched folder is then converted again)</source>
        <translation>%s:%d: 壊れた記録があります。最初からやり直すには、ジャーナルを別の場所に移してください (監視するフォルダーはもう一度変換されます)</translation>
    </message>
    <message>
        <source>cannot write the journal %s: %s</source>
        <translation>ジャーナル %s に書き込めません: %s</translation>
    </message>
    <message>
        <source>the watched folder %s is gone</source>
        <translation>監視しているフォルダー %s がなくなりました</translation>
    </message>
</context>
</TS>
